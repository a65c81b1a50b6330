// The standard library's bitmap buffer, which reads its file through the image library, and
// the bitmap texture, which shows the engine its buffer's mean colour (what the engine shows
// where it cannot look the pixels up by texture coordinates).
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "imageio/imageload.h"
#include "imageio/memoryimagesink.h"
#include "platform/core/bitmapbuffer.h"
#include "platform/core/stdlib/genericplugin.h"

namespace teskstd {
namespace {

using TUtils::AColor;
using TUtils::TeskPluginParameter;

// The largest image a buffer holds (16 bytes a pixel).
constexpr int64_t kMaxBufferPixels = int64_t(1) << 26;
// "color_space" 1: the file's values are gamma-encoded with 1 / "gamma".
constexpr int kColorSpaceGamma = 1;

// Null means the parameter is absent or is not a string.
const char* stringParam(TUtils::TeskPlugin* p, const char* name) {
  TeskPluginParameter* q = p->getParam(name);
  return q && q->getType(0, 0.0) == TUtils::kParamString ? q->getString(0, 0.0) : nullptr;
}

// Integers are converted to float; an absent parameter or one of another type gives the fallback.
float numberParam(TUtils::TeskPlugin* p, const char* name, float fallback) {
  TeskPluginParameter* q = p->getParam(name);
  if (!q) return fallback;
  switch (q->getType(0, 0.0)) {
    case TUtils::kParamFloat: return q->getFloat(0, 0.0);
    case TUtils::kParamInt: return float(q->getInt(0, 0.0));
    default: return fallback;
  }
}

// The buffer interface is a member of the plugin, so a pointer handed out by newInterface is valid
// only as long as the plugin lives. Pixels are read from the file on load(), not on construction.
class BitmapBufferPlugin : public GenericPlugin {
 public:
  explicit BitmapBufferPlugin(PluginDesc* desc) : GenericPlugin(desc), pixels_(this) {}

  PluginInterface* newInterface(uint64_t id) override {
    if (id == TUtils::BitmapBufferInterface::kInterfaceID) return &pixels_;
    return GenericPlugin::newInterface(id);
  }

 private:
  class Pixels : public TUtils::BitmapBufferInterface {
   public:
    explicit Pixels(BitmapBufferPlugin* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return owner_; }

    int load() override {
      std::lock_guard<std::mutex> lock(mutex_);
      const char* file = stringParam(owner_, "file");
      const std::string name = file ? file : "";
      // A failed read is remembered as well: asking again with the same name returns the same code
      // without opening the file. An absent file parameter counts as an empty name.
      if (loaded_ && name == loadedName_) return code_;
      read(name);
      return code_;
    }
    int getWidth() override { return sink_.width(); }
    int getHeight() override { return sink_.height(); }
    AColor getPixel(int x, int y) override {
      std::lock_guard<std::mutex> lock(mutex_);
      // Where the sink has no pixel, the answer is black with zero alpha.
      const float* p = sink_.pixel(x, y);
      return p ? AColor(p[0], p[1], p[2], p[3]) : AColor(0, 0, 0, 0);
    }
    AColor getMeanColor() override {
      std::lock_guard<std::mutex> lock(mutex_);
      return mean_;
    }
    const char* getLoadError() override { return error_.c_str(); }

   private:
    // Runs with mutex_ held by load(), so it must not call the methods that lock it. The old image
    // and mean are dropped first, so after a failed read the mean is zero rather than that of the
    // previous file.
    void read(const std::string& name) {
      loaded_ = true;
      loadedName_ = name;
      sink_.allocate(0, 0);  // forgets the last image
      mean_ = AColor(0, 0, 0, 0);
      TUtils::ErrorCode result;
      LoadImageFile(result, name.c_str(), stringParam(owner_, "layer_name"), stringParam(owner_, "layer_mode"), &sink_,
                    nullptr);
      code_ = result.getErrorCode();
      error_ = result.error() ? result.getErrorString().ptr() : "";
      if (code_ || !sink_.isAllocated()) return;
      const bool encoded = int(numberParam(owner_, "color_space", 0.0f)) == kColorSpaceGamma;
      const float gamma = numberParam(owner_, "gamma", 1.0f);
      // With gamma 0.5 the exponent is 2, and a stored 0.5 becomes 0.25. A zero, negative or
      // non-finite gamma gives 1, which leaves the pixels as read.
      const float exponent = encoded && gamma > 0.0f && std::isfinite(gamma) ? 1.0f / gamma : 1.0f;
      // The sums are doubles because, over millions of pixels, a float total would grow too large
      // to register small values.
      double sum[4] = {0, 0, 0, 0};
      for (int y = 0; y < sink_.height(); ++y)
        for (int x = 0; x < sink_.width(); ++x) {
          // Decoded values are written back into the sink, so getPixel returns them too and the
          // mean is taken after decoding.
          float* p = const_cast<float*>(sink_.pixel(x, y));
          // Alpha is left out of the decoding. Values at or below zero become 0, since a negative
          // base with a fractional exponent gives NaN.
          if (exponent != 1.0f)
            for (int c = 0; c < 3; ++c) p[c] = p[c] > 0.0f ? std::pow(p[c], exponent) : 0.0f;
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      const double n = double(sink_.width()) * sink_.height();
      mean_ = AColor(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n), float(sum[3] / n));
    }

    BitmapBufferPlugin* owner_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::string loadedName_;
    int code_ = 0;
    std::string error_;
    FloatImageSink sink_{kMaxBufferPixels};
    AColor mean_{0, 0, 0, 0};
  };

  Pixels pixels_;
};

// A bitmap texture answers the texture interface only while its buffer has pixels.
class TexBitmapPlugin : public GenericPlugin {
 public:
  explicit TexBitmapPlugin(PluginDesc* desc) : GenericPlugin(desc), texture_(this) {}

  PluginInterface* newInterface(uint64_t id) override {
    // Asking for the texture interface can load the file, because ready() calls load() on the
    // buffer. When that fails, the request goes on to the generic plugin.
    if (id == TUtils::TextureInterface::kInterfaceID && texture_.ready()) return &texture_;
    return GenericPlugin::newInterface(id);
  }

 private:
  class Texture : public TUtils::TextureInterface {
   public:
    explicit Texture(TexBitmapPlugin* owner) : owner_(owner) {}
    PluginBase* getPlugin() override { return owner_; }
    void release() override {}
    // The context is ignored, so every shading point gets the same colour, and colorBounds can use
    // it as both minimum and maximum.
    AColor colorAt(const TUtils::ShadeContext*) override { return buffer() ? buffer()->getMeanColor() : AColor(); }
    void colorBounds(AColor& min, AColor& max) override { min = max = colorAt(nullptr); }
    TUtils::Vector auxVectorAt(const TUtils::ShadeContext*) override { return TUtils::Vector(); }
    bool ready() {
      TUtils::BitmapBufferInterface* b = buffer();
      return b && b->load() == 0;
    }

   private:
    // The buffer is looked up anew on each call, so a changed bitmap parameter takes effect
    // without any reset. Null means the parameter is absent, holds no plugin, or its plugin does
    // not answer the buffer interface; callers check for it.
    TUtils::BitmapBufferInterface* buffer() {
      TeskPluginParameter* q = owner_->getParam("bitmap");
      PluginBase* target = q && q->getType(0, 0.0) == TUtils::kParamPlugin ? q->getObject(0, 0.0, nullptr) : nullptr;
      PluginInterface* i = target ? target->newInterface(TUtils::BitmapBufferInterface::kInterfaceID) : nullptr;
      return static_cast<TUtils::BitmapBufferInterface*>(i);
    }
    TexBitmapPlugin* owner_;
  };

  Texture texture_;
};

}  // namespace

// The two bitmap names are matched exactly, then newMdlPlugin is asked. Null means that none of
// them handles the type name.
TUtils::TeskPlugin* newSpecialPlugin(PluginDesc* desc, const char* typeName) {
  if (std::strcmp(typeName, "BitmapBuffer") == 0) return new BitmapBufferPlugin(desc);
  if (std::strcmp(typeName, "TexBitmap") == 0) return new TexBitmapPlugin(desc);
  if (TUtils::TeskPlugin* mdl = newMdlPlugin(desc, typeName)) return mdl;
  return nullptr;
}

}  // namespace teskstd
