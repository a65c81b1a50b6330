// The frame buffer's lens effects (bloom and glare) and display switches: the record the
// frame buffer fills for the settings export, and the interface of the frame buffer that
// fills it.
#pragma once

#include "foundation/charstring.h"
#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

// The lens-effect record; its constructor sets the frame buffer's defaults.
struct PostEffectParams {
  virtual ~PostEffectParams() = default;

  int bloomOn = 0;
  int bloomFillEdges = 1;
  float bloomWeight = 15.0f;
  float bloomSize = 15.0f;
  float bloomShape = 4.0f;
  int bloomMode = 0;
  int bloomMaskIntensityOn = 0;
  float bloomMaskIntensity = 3.0f;
  int bloomMaskObjIdOn = 0;
  int bloomMaskObjId = 0;
  int bloomMaskMtlIdOn = 0;
  int bloomMaskMtlId = 0;
  int glareOn = 0;
  int glareFillEdges = 1;
  float glareWeight = 30.0f;
  float glareSize = 10.0f;
  int glareType = 1;
  int glareMode = 2;
  int glareDiffractionOn = 1;
  int glareUseObstacleImage = 0;
  int glareMaskIntensityOn = 0;
  float glareMaskIntensity = 3.0f;
  int glareMaskObjIdOn = 0;
  int glareMaskObjId = 0;
  int glareMaskMtlIdOn = 0;
  int glareMaskMtlId = 0;
  int interactive = 1;
  int hardwareAccelerated = 1;
  int glareCamBladesOn = 1;
  int glareCamNumBlades = 6;
  float glareCamRotation = 15.0f;
  // The frame buffer's own; the export leaves them alone.
  int reserved[2] = {0, 0};
  float glareCamFNumber = 8.0f;
  // Null when not set.
  CharString glareImagePath;
  CharString glareObstacleImagePath;
};

struct SettingsLensEffects : PostEffectParams {};

struct SettingsTFBParams : SettingsLensEffects {
  int reservedTFB = 0;  // not exported
  int displaySRGB = 1;
};

// Offered by the frame buffer: fills a record with its current lens effects and display
// switches; non-zero on success.
class TFBLensEffectsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2012013010ull, "EXT_TFB_LENS_EFFECTS")
  virtual int fillLensEffects(SettingsTFBParams* params) = 0;
};

}  // namespace TUtils
