// The data record of the core's "MtlMDL" material: 16 bytes that the host's MDL material fills
// and the exporter passes on unread.
#pragma once

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class MdlMaterialDataInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x782AFBE9u, "EXT_MDL_MATERIAL_DATA")
  static constexpr int kRecordSize = 16;

  // A part of its plugin: there is nothing to hand back.
  void release() override {}

  // Keeps a copy of the record's kRecordSize bytes.
  virtual void setMdlData(const unsigned char* record) = 0;
  // The record last set; zeros before.
  virtual const unsigned char* getMdlData() = 0;
};

}  // namespace TUtils
