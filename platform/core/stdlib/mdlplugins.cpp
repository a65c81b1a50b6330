// The standard library's MDL material, which keeps the data record its exporter hands it.
#include <cstring>

#include "platform/core/mdldata.h"
#include "platform/core/stdlib/genericplugin.h"

namespace teskstd {
namespace {

class MtlMdlPlugin : public GenericPlugin {
 public:
  // data_ only stores the owner pointer, so passing this during construction is enough.
  explicit MtlMdlPlugin(PluginDesc* desc) : GenericPlugin(desc), data_(this) {}

  // The interface is a member of the plugin, so the pointer is valid only as long as the plugin
  // lives.
  PluginInterface* newInterface(uint64_t id) override {
    if (id == TUtils::MdlMaterialDataInterface::kInterfaceID) return &data_;
    return GenericPlugin::newInterface(id);
  }

 private:
  class Data : public TUtils::MdlMaterialDataInterface {
   public:
    explicit Data(MtlMdlPlugin* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return owner_; }
    // Copies kRecordSize bytes, so record must hold at least that many; the caller's buffer isn't
    // kept. Null leaves the earlier record in place.
    void setMdlData(const unsigned char* record) override {
      if (record) std::memcpy(record_, record, kRecordSize);
    }
    const unsigned char* getMdlData() override { return record_; }

   private:
    MtlMdlPlugin* owner_;
    // Zeroed, so getMdlData answers a full record of zeros before the first setMdlData.
    unsigned char record_[kRecordSize] = {};
  };

  Data data_;
};

}  // namespace

TUtils::TeskPlugin* newMdlPlugin(PluginDesc* desc, const char* typeName) {
  return std::strcmp(typeName, "MtlMDL") == 0 ? new MtlMdlPlugin(desc) : nullptr;
}

}  // namespace teskstd
