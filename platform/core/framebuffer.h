// The core's frame-buffer window, headless: an RGBA float image of the last rendered
// pixels with its own region-done callback, the render-region and visibility queries the
// session makes, and the notify callback it tells about changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/contract/paraminterfaces.h"
#include "platform/core/framestore.h"
#include "platform/core/lenseffects.h"
#include "platform/core/renderoutput.h"
#include "platform/core/tfboptions.h"

namespace TUtils {

// Told by the frame buffer; the program overrides what it needs.
class TeskTFBNotifyCallback {
 public:
  virtual ~TeskTFBNotifyCallback() = default;
  // The option record asked for at creation: three words.
  virtual void getTFBOptions(int options[3]) { options[0] = options[1] = options[2] = 0; }
  virtual void regionChanged(int x0, int y0, int x1, int y1) { (void)x0, (void)y0, (void)x1, (void)y1; }
  virtual void resized(int width, int height) { (void)width, (void)height; }
};

class TeskTFB;
class TFBImageWriter;

// One line of text drawn over the image; style 1 the message log, 2 the statistics.
struct TFBTextLine {
  std::string text;  // UTF-8
  uint32_t color;    // 0xRRGGBB
  int style;
};

// The text overlay of the frame buffer.
class TFBTextOverlay : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2014082016u, "EXT_TFB_TEXT_OVERLAY")
  virtual void setLines(const TFBTextLine* lines, int count, int style) = 0;
  // Removes the lines of one style; 0 removes all.
  virtual void clearLines(int style) = 0;
};

// The frame buffer's face for the engine: region data go into the image.
class TFBRegionDone : public RegionDoneCallback {
 public:
  explicit TFBRegionDone(TeskTFB* owner) : owner_(owner) {}
  void beginImage(PluginBase* info) override;
  void endImage(PluginBase* info) override;
  TkRegionData* newRegionData() override { return new PlainRegionData(); }
  void deleteRegionData(TkRegionData* region) override { delete region; }
  void resetRegionData(TkRegionData* region) override;
  void rowsUpdated(TkRegionData* region, int flags) override;
  void setPixel(const AColor& color, int x, int y) override;
  void imageUpdated(int x0, int y0, int x1, int y1) override;

 private:
  // The region's render channels into the owner's (under its lock).
  void copyRenderChannels(TkRegionData* region, int x0, int y0, int x1, int y1);
  TeskTFB* owner_;
};

class TeskTFB {
 public:
  explicit TeskTFB(TeskTFBNotifyCallback* notify);
  TeskTFB(const TeskTFB&) = delete;
  TeskTFB& operator=(const TeskTFB&) = delete;
  virtual ~TeskTFB() = default;

  // The window: headless, so "visible" is the flag show sets.
  virtual bool isVisible() { return visible_; }
  virtual void show(int on) { visible_ = on != 0; }
  // Image size; the pixels are cleared.
  virtual void setSize(int width, int height);
  virtual int getWidth() { return width_; }
  virtual int getHeight() { return height_; }
  // The render region: false (and the whole image) when none is set.
  virtual bool getRenderRegion(int* x0, int* y0, int* x1, int* y1, int* width, int* height);
  virtual void setRenderRegion(int x0, int y0, int x1, int y1);
  virtual void clearRenderRegion() { hasRegion_ = false; }
  // The callback the engine renders into; which is 1 for the interactive image.
  virtual RegionDoneCallback* getRegionDoneCallback(int which) {
    (void)which;
    return &callback_;
  }
  virtual void releaseRegionDoneCallback(RegionDoneCallback* cb) { (void)cb; }
  virtual void setOutputFileName(const char* name) { outputName_ = name ? name : ""; }
  virtual const char* getOutputFileName() { return outputName_.c_str(); }
  // Headless: the client area is the image.
  virtual void getClientSize(int* width, int* height);
  // Writes the image through writer to fileName (the output file name when null); with the
  // flag kWriteNumbered the frame number goes before the name's extension, four digits at
  // least ("out.exr" frame 3: "out0003.exr"). 0 on success, -1 on failure.
  static constexpr int kWriteNumbered = 0x4;
  virtual int writeChannels(TFBImageWriter* writer, const char* fileName, int flags, int frame);
  // The frame buffer's interfaces by id (the lens effects); null for others.
  virtual PluginInterface* getInterface(uint64_t id);
  // Keeps the image shown now in the frame store as frame number frame, rendered at time (ticks)
  // as the core's frame coreFrame, copied to the host image target, shown times scale. 0.
  virtual int storeFrame(int time, const void* target, int coreFrame, float scale, int frame);

  // The lens effects the frame buffer reports (the defaults until set); without the offer
  // it answers no lens-effects interface, with fails its fill reports failure.
  void setLensEffects(const SettingsTFBParams& params);
  void setLensEffectsOffered(bool offered) { lensOffered_ = offered; }
  void setLensEffectsFails(bool fails) { lensFails_ = fails; }

  // The text overlay.
  TFBTextOverlay* getTextOverlay() { return &overlay_; }
  std::vector<TFBTextLine> overlayLines();

  // The display options the option query answers.
  TFBOptions& options() { return optionsFace_; }

  // The frames storeFrame kept.
  const TFBFrameStore& frameStore() const { return store_; }

  // The pixel at (x, y): colour and alpha; transparent black outside.
  AColor getPixel(int x, int y);
  void setPixel(int x, int y, const AColor& c);
  // A copy of the whole image, rows top down.
  std::vector<AColor> copyImage();
  // The render channels beyond colour and alpha as the regions delivered them: raw values,
  // components floats per pixel (integers as floats), rows top down, in the order they first
  // came; a new size clears them. Channels not for files (flags 0x2, 0x200) are not kept.
  struct RenderChannel {
    std::string name;
    int type = 0;
    int alias = 0;
    int components = 0;
    std::vector<float> values;
  };
  std::vector<RenderChannel> copyRenderChannels();
  // Region-done bookkeeping.
  int imageUpdates() const { return updates_; }
  int completions() const { return completions_; }
  int imagesBegun() const { return begun_; }

 private:
  friend class TFBRegionDone;

  class Overlay : public TFBTextOverlay {
   public:
    explicit Overlay(TeskTFB* owner) : owner_(owner) {}
    // The frame buffer is no plugin object.
    PluginBase* getPlugin() override { return nullptr; }
    void release() override {}
    void setLines(const TFBTextLine* lines, int count, int style) override;
    void clearLines(int style) override;

   private:
    TeskTFB* owner_;
  };

  class LensEffects : public TFBLensEffectsInterface {
   public:
    explicit LensEffects(TeskTFB* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return nullptr; }
    void release() override {}
    int fillLensEffects(SettingsTFBParams* params) override;

   private:
    TeskTFB* owner_;
  };

  TeskTFBNotifyCallback* notify_;
  TFBRegionDone callback_{this};
  LensEffects lensFace_{this};
  SettingsTFBParams lens_;
  bool lensOffered_ = true;
  bool lensFails_ = false;
  Overlay overlay_{this};
  std::vector<TFBTextLine> lines_;
  std::mutex mutex_;
  std::vector<AColor> pixels_;
  std::vector<RenderChannel> channels_;
  int width_ = 0, height_ = 0;
  bool visible_ = false;
  bool hasRegion_ = false;
  int region_[4] = {0, 0, 0, 0};
  std::string outputName_;
  int updates_ = 0, completions_ = 0, begun_ = 0;
  int options_[3] = {0, 0, 0};
  TFBOptions optionsFace_;
  TFBFrameStore store_;
};

// The process's frame-buffer window; notify may be null. deleteDefaultTeskTFB takes null.
TeskTFB* newDefaultTeskTFB(TeskTFBNotifyCallback* notify, int flags);
void deleteDefaultTeskTFB(TeskTFB* tfb);

}  // namespace TUtils
