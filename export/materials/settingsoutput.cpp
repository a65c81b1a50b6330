// Output and frame-buffer settings.
#include "export/materials/settingsoutput.h"

#include <algorithm>
#include <cstdlib>

#include "export/materials/settingsframe.h"
#include "export/materials/stereosettings.h"
#include "export/scene/rendersettings.h"
#include "platform/core/framebuffer.h"
#include "platform/core/lenseffects.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/scenesetup.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;

namespace {

// Serves two purposes: the output file names are read from it, and the output plugin is recorded
// against it.
constexpr BlockID kOutputBlock = 15;
// Block 15: output files.
enum : ParamID {
  // The raw file and the split channels are alternatives: addOutputFile looks at the split ids
  // only when the raw file is off.
  kRawFileOn = 176,
  kRawFileName = 177,
  kRawFileTFBFull = 189,
  kRawFileTFBPreview = 190,
  kSplitOn = 225,
  kSplitFileName = 226,
  kSplitRGB = 254,
  kSplitAlpha = 256,
  kDeepFile = 304,
};
// The values must match the numbers that SettingsSessionLink::stereoLayout answers, since they are
// compared directly.
enum StereoLayout { kMono = 0, kSideBySide = 1, kOverUnder = 2 };

// The result of the lookup is dereferenced at once, so the settings table has to contain this
// type.
const SettingsPluginRow& outputRow() { return *findSettingsPluginRow("SettingsOutput"); }
const SettingsPluginRow& tfbRow() { return *findSettingsPluginRow("SettingsTFB"); }

// A null object counts as no match, so callers can pass a renderer that may not exist. Both parts
// of the class id must agree.
bool isClass(Animatable* a, ULONG partA, ULONG partB) { return a && a->ClassID() == Class_ID(partA, partB); }

// What the output settings describe, before the stereo adjustments.
struct OutputSizes {
  int imageW = 0, imageH = 0;
  int renderW = 0, renderH = 0;
  // Kept as corner and size, while the session gives its region as two inclusive corners;
  // outputSizes converts.
  int boxLeft = 0, boxTop = 0, boxW = 0, boxH = 0;
  float regionW = 0.0f;
};

// Takes the sizes from the running session, else from the host's render dialog. region may be
// null; otherwise it holds left, right, top, bottom in that order, which differs from the left,
// top, right, bottom of the session's box.
OutputSizes outputSizes(SettingsSessionLink* session, const double* region) {
  OutputSizes s;
  int box[4] = {0, 0, -1, -1};
  bool hasBox = false;
  if (session && session->sessionRunning()) {
    s.imageW = session->imageWidth();
    s.imageH = session->imageHeight();
    s.renderW = session->renderWidth();
    s.renderH = session->renderHeight();
    hasBox = session->renderRegion(box);
  } else if (Interface* ip = GetCOREInterface()) {
    s.imageW = ip->GetRendWidth();
    s.imageH = ip->GetRendHeight();
  }
  // The host branch sets no render size and a session answers 0 when it has none; both cases fall
  // back to the image size.
  if (s.renderW == 0) s.renderW = s.imageW;
  if (s.renderH == 0) s.renderH = s.imageH;
  // Without a render region the box is the whole image with inclusive corners: 1920 by 1080 gives
  // 0, 0, 1919, 1079.
  if (!hasBox) box[0] = 0, box[1] = 0, box[2] = s.imageW - 1, box[3] = s.imageH - 1;
  // The corners may come in either order. Horizontal corners 109 and 10 give left 10 and width 99
  // + 1 = 100, because both edge pixels belong to the box.
  s.boxLeft = std::min(box[0], box[2]);
  s.boxTop = std::min(box[1], box[3]);
  s.boxW = std::abs(box[2] - box[0]) + 1;
  s.boxH = std::abs(box[3] - box[1]) + 1;
  s.regionW = region ? static_cast<float>(region[1] - region[0]) : static_cast<float>(s.imageW);
  return s;
}

// The output file's name and its other switches, for a production render.
void addOutputFile(SettingsExport& e, IParamBlock2* output) {
  // Tries three sources in order, and the first one switched on wins: the raw file, the split
  // channels, the host's own output file. An active source without a name does not fall through to
  // the next.
  const TimeValue t = settingsExportTime();
  MSTR name;
  bool hasName = false;
  if (output && output->GetInt(kRawFileOn, t)) {
    const MCHAR* raw = output->GetStr(kRawFileName, t);
    hasName = raw != nullptr;
    name = MSTR(raw);
    // The switches are added before the name is checked, so they reach the plugin even when no
    // file name follows.
    e.addInt("img_deepFile", output->GetInt(kDeepFile, t));
    e.addInt("img_rawFile", 1);
    // 1 stands for the full setting and 2 for the preview setting; full wins when both are on, and
    // 0 means neither.
    e.addInt("img_rawFileTFB", output->GetInt(kRawFileTFBFull, t) ? 1 : output->GetInt(kRawFileTFBPreview, t) ? 2 : 0);
  } else if (output && output->GetInt(kSplitOn, t)) {
    const MCHAR* split = output->GetStr(kSplitFileName, t);
    hasName = split != nullptr;
    name = MSTR(split);
    // The sense is inverted: the block says whether to save RGB, the parameter whether to leave it
    // out, so a stored 0 is exported as 1.
    e.addInt("img_dontSaveRgbChannel", output->GetInt(kSplitRGB, t) == 0 ? 1 : 0);
    e.addInt("img_separateAlpha", output->GetInt(kSplitAlpha, t));
  } else if (Interface* ip = GetCOREInterface(); ip && ip->GetRendSaveFile()) {
    name = MSTR(ip->GetRendFileBI().Name());
    hasName = true;
  }
  if (!hasName || name.Length() == 0) return;
  // The host resolves a copy, so a failed lookup leaves the name as it was entered.
  MSTR resolved(name);
  if (IFileResolutionManager::GetInstance()->GetFullFilePath(resolved, MaxSDK::AssetManagement::kRenderOutput))
    name = resolved;
  // The extension is joined to the file name again, so a name ending in shot.exr gives "shot.exr"
  // as the file and the rest as the folder.
  MSTR folder, file, ext;
  SplitFilename(name, &folder, &file, &ext);
  const TUtils::CharString fileName((file + ext).data()), folderName(folder.data());
  e.addString("img_file", fileName.ptr() ? fileName.ptr() : "");
  e.addString("img_dir", folderName.ptr() ? folderName.ptr() : "");
}

}  // namespace

// Region and render-size parameters are written only in a session, the output file only for
// production, and the frame range only when both ends are given. The plugin itself needs none of
// these.
TeskPlugin* exportSettingsOutput(int animStart, int animEnd, const NodeUpdateFlags& flags, const double* region) {
  Interface* ip = GetCOREInterface();
  Renderer* production = ip ? ip->GetCurrentRenderer(true) : nullptr;
  // Only the host's own production renderer: the interactive renderer's hidden one is not.
  IParamBlock2* output = isClass(production, kProductionRendererClassA, kProductionRendererClassB)
                             ? production->GetParamBlockByID(kOutputBlock)
                             : nullptr;
  Renderer* activeShade = ip ? ip->GetRenderer(RS_IReshade, false) : nullptr;
  // Any other ActiveShade renderer is treated as absent, so stereoLayout is only ever handed the
  // interactive renderer or null.
  if (!isClass(activeShade, kInteractiveRendererClassA, kInteractiveRendererClassB)) activeShade = nullptr;

  SettingsExport e(outputRow(), flags);
  // The answer is ignored on purpose, unlike in the GI exporter: image sizes can come from the
  // session or the host, so a missing renderer does not stop the export.
  e.findSources();
  if (e.create()) {
    SettingsSessionLink* session = settingsSessionLink();
    const bool inSession = settingsSessionRunning();
    OutputSizes s = outputSizes(session, region);
    const int layout = session ? session->stereoLayout(activeShade) : kMono;
    // The render size is cut to one eye while the image size stays: side by side, 3840 by 1080
    // becomes 1920 by 1080; over/under, 1920 by 2160 becomes 1920 by 1080.
    if (layout == kSideBySide) s.renderW /= 2;
    if (layout == kOverUnder) s.renderH /= 2;

    // The helper node counts only outside a session and not on a re-export with the replace bit.
    // Only horizontal values are scaled, and the int casts drop fractions: a width of 1001 with
    // factor 1.5 becomes 1501.
    if (!inSession && stereoscopicHelperNode() && !(flags.nodeFlags & NodeUpdateFlags::kReplace)) {
      INode* helper = stereoscopicHelperNode();
      float factor = 1.0f;
      if (exportStereoscopicSettings(helper, helper->GetObjectRef(), &factor, flags)) {
        s.renderW = static_cast<int>(static_cast<float>(s.renderW) * factor);
        s.imageW = static_cast<int>(static_cast<float>(s.imageW) * factor);
        s.boxLeft = static_cast<int>(static_cast<float>(s.boxLeft) * factor);
        s.boxW = static_cast<int>(static_cast<float>(s.boxW) * factor);
        s.regionW *= factor;
      }
    }

    if (inSession) {
      // Without a region these four describe the full image, starting at 0, 0 with the image's
      // width and height.
      e.addFloat("rgn_left", region ? static_cast<float>(region[0]) : 0.0f);
      e.addFloat("rgn_top", region ? static_cast<float>(region[2]) : 0.0f);
      e.addFloat("rgn_width", s.regionW);
      e.addFloat("rgn_height", region ? static_cast<float>(region[3] - region[2]) : static_cast<float>(s.imageH));
      // Three sizes go out side by side: the render size here, the pixel box in the r_ parameters
      // and the image size below. Only the first has been halved for the stereo layout.
      e.addInt("bmp_width", s.renderW);
      e.addInt("bmp_height", s.renderH);
      e.addInt("r_left", s.boxLeft);
      e.addInt("r_top", s.boxTop);
      e.addInt("r_width", s.boxW);
      e.addInt("r_height", s.boxH);
    }
    e.addInt("img_width", s.imageW);
    e.addInt("img_height", s.imageH);
    e.addFloat("frames_per_second", 1.0f);
    // One missing end drops the whole group, so a still image carries no frame parameters at all.
    if (animStart != kNoFrame && animEnd != kNoFrame) {
      // The parameter is a list of ranges, and one range is written: frames 10 to 50 become a
      // single sublist holding 10 and 50.
      auto* frames = new TUtils::DefListOfListIntParam("frames");
      TUtils::DefListOfListIntParam::SubList* range = frames->addList();
      range->append(animStart);
      range->append(animEnd);
      e.add(frames);
      e.addInt("img_file_needFrameNumber", 1);
      e.addDouble("frame_start", animStart);
      e.addDouble("anim_start", animStart);
      e.addDouble("anim_end", animEnd);
    }
    // output may be null here; addOutputFile then goes straight to the host's own output file.
    if (SceneExportState::forProduction) addOutputFile(e, output);
  }
  // Recorded against the host's own output block only, never the hidden renderer's.
  e.record(output, kSettingsCategorySettings);
  // record() has already been called, so finish() adds no registration from the row and just
  // answers the plugin, new or existing.
  return e.finish();
}

// Exports the lens effects of a frame buffer. All values are fetched into p before the plugin is
// made, so a buffer without the interface, or one that cannot fill the values, leaves no empty
// plugin behind.
TeskPlugin* exportSettingsTFB(TUtils::TeskTFB* frameBuffer, const NodeUpdateFlags& flags) {
  if (!frameBuffer) return nullptr;
  auto* lens = static_cast<TUtils::TFBLensEffectsInterface*>(
      frameBuffer->getInterface(TUtils::TFBLensEffectsInterface::kInterfaceID));
  TUtils::SettingsTFBParams p;
  if (!lens || !lens->fillLensEffects(&p)) return nullptr;
  SettingsExport e(tfbRow(), flags);
  // The values come from the frame buffer and not from a parameter block, so the answer does not
  // matter here.
  e.findSources();
  if (e.create()) {
    e.addMarker(&uniquePluginMarker());
    // Each switch goes out next to its value and does not suppress it, so a bloom or glare that is
    // off still carries its settings.
    e.addInt("bloom_on", p.bloomOn);
    e.addInt("bloom_fill_edges", p.bloomFillEdges);
    e.addFloat("bloom_weight", p.bloomWeight);
    e.addFloat("bloom_size", p.bloomSize);
    e.addFloat("bloom_shape", p.bloomShape);
    e.addInt("bloom_mode", p.bloomMode);
    e.addInt("bloom_mask_intensity_on", p.bloomMaskIntensityOn);
    e.addFloat("bloom_mask_intensity", p.bloomMaskIntensity);
    e.addInt("bloom_mask_objid_on", p.bloomMaskObjIdOn);
    e.addInt("bloom_mask_objid", p.bloomMaskObjId);
    e.addInt("bloom_mask_mtlid_on", p.bloomMaskMtlIdOn);
    e.addInt("bloom_mask_mtlid", p.bloomMaskMtlId);
    e.addInt("glare_on", p.glareOn);
    e.addInt("glare_fill_edges", p.glareFillEdges);
    e.addFloat("glare_weight", p.glareWeight);
    e.addFloat("glare_size", p.glareSize);
    e.addInt("glare_mode", p.glareMode);
    e.addInt("glare_type", p.glareType);
    e.addString("glare_image_path", p.glareImagePath.ptr());
    e.addString("glare_obstacle_image_path", p.glareObstacleImagePath.ptr());
    e.addInt("glare_diffraction_on", p.glareDiffractionOn);
    e.addInt("glare_use_obstacle_image", p.glareUseObstacleImage);
    e.addInt("glare_cam_blades_on", p.glareCamBladesOn);
    e.addInt("glare_cam_num_blades", p.glareCamNumBlades);
    e.addFloat("glare_cam_rotation", p.glareCamRotation);
    e.addFloat("glare_cam_fnumber", p.glareCamFNumber);
    e.addInt("glare_mask_intensity_on", p.glareMaskIntensityOn);
    e.addFloat("glare_mask_intensity", p.glareMaskIntensity);
    e.addInt("glare_mask_objid_on", p.glareMaskObjIdOn);
    e.addInt("glare_mask_objid", p.glareMaskObjId);
    e.addInt("glare_mask_mtlid_on", p.glareMaskMtlIdOn);
    e.addInt("glare_mask_mtlid", p.glareMaskMtlId);
    // The last three apply to neither bloom nor glare alone.
    e.addInt("interactive", p.interactive);
    e.addInt("hardware_accelerated", p.hardwareAccelerated);
    e.addInt("display_srgb", p.displaySRGB);
  }
  return e.finish();
}
