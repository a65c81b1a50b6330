// The render channels the engine fills beside colour and alpha: the scene's render-channel
// plugins it can show (depth, normals, render and node ids, diffuse filter, lighting), the
// per-sample values shading gives for them, their per-pixel sums, and their delivery into
// the channels of a region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "output/regionchannel.h"
#include "plugins/contract/valuetypes.h"

class PluginManager;
class PluginManagerUtilsBase;

namespace TUtils {

class TeskPlugin;
class TkRegionData;

// The core's render-channel ids of the channels the engine fills; the colour channels take
// the alias their plugin names.
constexpr int kChannelIdDiffuseFilter = 101;
constexpr int kChannelIdLighting = 107;
constexpr int kChannelIdZDepth = 117;
constexpr int kChannelIdRenderId = 128;
constexpr int kChannelIdNodeId = 129;
constexpr int kChannelIdWorldNormals = 145;

// The engine settings plugin whose "disable_render_elements" switches the channels off.
constexpr const char* kEngineSettingsName = "jxEngine_settings";
constexpr const char* kEngineSettingsType = "SettingsJxEngine";

// What a channel holds.
enum class EngineChannelValue { kDepth, kNormal, kRenderId, kNodeId, kDiffuseFilter, kLighting };

// One sample's values for the channels; hit false where the camera ray saw no surface.
struct EngineChannelSample {
  bool hit = false;
  float depth = 0.0f;  // along the camera's viewing direction
  Vector normal;       // world space, unit length, facing the camera
  int renderId = 0;    // the instance's index + 1
  TeskPlugin* node = nullptr;
  Color diffuse;   // the diffuse colour at the hit
  Color lighting;  // the diffuse light it reflects
};

// The channel's description for the region data: the plugin's "name", the channel's type and
// render-channel id. No fragment data: the engine writes the elements itself.
class EngineChannelCallback final : public RegionChannelCallback {
 public:
  EngineChannelCallback(std::string name, EngineChannelValue value, int type, int alias)
      : name_(std::move(name)), value_(value), type_(type), alias_(alias) {}
  void initPixels(void* elements, int count) override;
  void storeValue(int, int, void*, TkFragment*, TkFragment*, float, int) override {}
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return name_.c_str(); }
  int getFlags() override { return kChannelNoFragmentData; }
  EngineChannelValue value() const { return value_; }

 private:
  std::string name_;
  EngineChannelValue value_;
  int type_;
  int alias_;
};

// The channels of the scene, in the order of their plugins' names; empty when the engine
// settings switch render elements off. The node ids come from the "Node" plugins' "objectID".
struct EngineRenderChannels {
  std::vector<std::shared_ptr<EngineChannelCallback>> channels;
  std::unordered_map<const TeskPlugin*, int> objectIds;

  bool empty() const { return channels.empty(); }
  // Whether both describe the same channels (names, values, types and ids).
  bool sameChannels(const EngineRenderChannels& other) const;
};
// Channels as the engine hands them on: one read shared by whoever renders with it, never
// changed once handed on.
using SharedRenderChannels = std::shared_ptr<const EngineRenderChannels>;

// The scene names the channels were read from, for following later edits: every plugin of a
// render-channel type (whether the engine fills it or not), and the nodes with an object id.
struct EngineChannelSources {
  std::unordered_set<std::string> channelPlugins;
  std::unordered_map<std::string, const TeskPlugin*> nodes;
};

// Reads the render-channel plugins (under the scene lock): by the plugin scene when there is
// one, else among the manager's plugins. sources, when given, receives their names (plugin
// scene only).
EngineRenderChannels readEngineRenderChannels(PluginManager* pm, PluginManagerUtilsBase* scene,
                                              EngineChannelSources* sources = nullptr);
// Whether plugins of this type are render channels (those the engine fills and the others).
bool isRenderChannelType(const char* type);
// A node's object id ("objectID"); 0 for a plugin that is not a "Node" or has none.
int engineNodeObjectId(TeskPlugin* p);

// Per pixel: the samples that hit, the sums of depth, normal, diffuse and lighting over all
// samples, and the ids of the first sample that hit.
class EngineChannelSums {
 public:
  // Sized for pixels pixels of the channels given (none when null); all zero.
  void reset(size_t pixels, SharedRenderChannels channels);
  bool active() const { return active_; }
  // One sample of pixel i.
  void add(size_t pixel, const EngineChannelSample& s);
  // Adds the channels to the region (when it has none of their names) before its buffers are
  // made; answers each channel's index in the region.
  std::vector<int> addTo(TkRegionData* region) const;
  // Writes the pixels of [x0, x1) x [y0, y1) of an image width pixels wide into the region's
  // channels at indices (from addTo); samples is each pixel's sample count.
  void deliver(TkRegionData* region, const std::vector<int>& indices, int x0, int y0, int x1, int y1, int width,
               const std::vector<uint32_t>& samples) const;

 private:
  struct PixelSums {
    uint32_t hits = 0;
    float depth = 0.0f;
    Vector normal;
    Color diffuse, lighting;
    int renderId = 0, nodeId = 0;
  };
  bool active_ = false;            // channels_ holds channels
  SharedRenderChannels channels_;  // read only while active_
  std::vector<PixelSums> pixels_;
};

}  // namespace TUtils
