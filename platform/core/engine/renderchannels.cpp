// Render channels: reading their plugins, summing samples per pixel, writing regions.
#include "platform/core/engine/renderchannels.h"

#include <algorithm>
#include <cstring>

#include "output/chunkedarray.h"
#include "output/regiondata.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

constexpr const char* kColorChannelType = "RenderChannelColor";

// The plugin types the engine fills, with what each shows.
struct ChannelType {
  const char* type;
  EngineChannelValue value;
  // Decides the element type of the region's buffer, so it has to agree with the cast deliver
  // makes for the same value.
  int channelType;
  int alias;
};
constexpr ChannelType kChannelTypes[] = {
    {"RenderChannelZDepth", EngineChannelValue::kDepth, kChannelFloat, kChannelIdZDepth},
    {"RenderChannelNormals", EngineChannelValue::kNormal, kChannelVector, kChannelIdWorldNormals},
    {"RenderChannelRenderID", EngineChannelValue::kRenderId, kChannelInt, kChannelIdRenderId},
    {"RenderChannelNodeID", EngineChannelValue::kNodeId, kChannelInt, kChannelIdNodeId},
};

// A bool parameter reads as 1 or 0; a missing parameter or one of another type gives the fallback.
int intParam(TeskPlugin* p, const char* name, int fallback) {
  TeskPluginParameter* q = p->getParam(name);
  if (!q) return fallback;
  switch (q->getType(0, 0.0)) {
    case kParamInt: return q->getInt(0, 0.0);
    case kParamBool: return q->getBool(0, 0.0) ? 1 : 0;
    default: return fallback;
  }
}

// A missing parameter, one that is not a string and a null string all come back as empty text, so
// the callback's name can be built without a check.
std::string stringParam(TeskPlugin* p, const char* name) {
  TeskPluginParameter* q = p->getParam(name);
  const char* s = q && q->getType(0, 0.0) == kParamString ? q->getString(0, 0.0) : nullptr;
  return s ? s : "";
}

// The channel a plugin asks for; null for a plugin the engine does not fill.
std::shared_ptr<EngineChannelCallback> channelOf(TeskPlugin* p, const char* type) {
  // These types are settled by the type name alone and carry a fixed id; the colour type below is
  // told apart by its alias parameter.
  for (const ChannelType& t : kChannelTypes)
    if (std::strcmp(type, t.type) == 0)
      return std::make_shared<EngineChannelCallback>(stringParam(p, "name"), t.value, t.channelType, t.alias);
  if (std::strcmp(type, kColorChannelType) != 0) return nullptr;
  const int alias = intParam(p, "alias", 0);
  if (alias == kChannelIdDiffuseFilter)
    return std::make_shared<EngineChannelCallback>(stringParam(p, "name"), EngineChannelValue::kDiffuseFilter,
                                                   kChannelColor, alias);
  if (alias == kChannelIdLighting)
    return std::make_shared<EngineChannelCallback>(stringParam(p, "name"), EngineChannelValue::kLighting, kChannelColor,
                                                   alias);
  return nullptr;
}

}  // namespace

void EngineChannelCallback::initPixels(void* elements, int count) {
  // A type without a known element size, or an empty buffer, is left untouched.
  const int size = getChannelElementSize(type_);
  if (elements && count > 0 && size > 0) std::memset(elements, 0, size_t(count) * size_t(size));
}

bool EngineRenderChannels::sameChannels(const EngineRenderChannels& other) const {
  if (channels.size() != other.channels.size()) return false;
  // Channels are compared pair by pair, so the same channels in another order count as different.
  // The sort by name in readEngineRenderChannels keeps the order steady between reads.
  for (size_t i = 0; i < channels.size(); i++) {
    EngineChannelCallback& a = *channels[i];
    EngineChannelCallback& b = *other.channels[i];
    if (a.value() != b.value() || a.getType() != b.getType() || a.getAlias() != b.getAlias() ||
        std::strcmp(a.getName(), b.getName()) != 0)
      return false;
  }
  return true;
}

bool isRenderChannelType(const char* type) {
  if (!type) return false;
  for (const ChannelType& t : kChannelTypes)
    if (std::strcmp(type, t.type) == 0) return true;
  // The colour type counts whatever its alias, so this accepts plugins for which channelOf returns
  // null.
  return std::strcmp(type, kColorChannelType) == 0;
}

int engineNodeObjectId(TeskPlugin* p) {
  const char* type = p ? pluginTypeName(p) : nullptr;
  return type && std::strcmp(type, "Node") == 0 ? intParam(p, "objectID", 0) : 0;
}

EngineRenderChannels readEngineRenderChannels(PluginManager* pm, PluginManagerUtilsBase* scene,
                                              EngineChannelSources* sources) {
  // Cleared before anything is read, so that an early return cannot leave names from a previous
  // read behind.
  if (sources) *sources = EngineChannelSources();
  const std::vector<TeskPlugin*> plugins = scene ? scene->getPlugins() : corePluginsOf(pm);
  EngineRenderChannels out;
  std::vector<std::pair<std::string, std::shared_ptr<EngineChannelCallback>>> named;
  bool disabled = false;
  // Object ids are read only when the scene has channels: most scenes have none, and this
  // runs at every restart.
  std::vector<TeskPlugin*> nodes;
  for (TeskPlugin* p : plugins) {
    const char* type = pluginTypeName(p);
    if (!type) continue;
    if (std::strcmp(type, kEngineSettingsType) == 0) {
      const char* name = scene ? scene->getSceneName(p) : nullptr;
      // With a scene, only the settings plugin of the expected name counts. Without one there are
      // no names to compare, so each plugin of the type is read and the last one decides.
      if (!scene || (name && std::strcmp(name, kEngineSettingsName) == 0))
        disabled = intParam(p, "disable_render_elements", 0) != 0;
      continue;
    }
    if (std::strcmp(type, "Node") == 0) {
      nodes.push_back(p);
      continue;
    }
    if (!isRenderChannelType(type)) continue;
    const char* name = scene ? scene->getSceneName(p) : nullptr;
    // Recorded before channelOf is asked, so that a later edit of a plugin that gives no channel
    // now, such as a new alias, is still noticed.
    if (sources && name) sources->channelPlugins.insert(name);
    // The scene name is the sort key; without one, the plugin's "name" parameter takes its place.
    if (auto channel = channelOf(p, type)) named.emplace_back(name ? name : channel->getName(), std::move(channel));
  }
  // The result is empty here, but sources keeps the channel plugin names found above, so an edit
  // to one of them still leads to a new read. Its node list stays empty, as no ids are kept.
  if (disabled || named.empty()) return {};
  // Channels in the order of their names.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& n : named) out.channels.push_back(std::move(n.second));
  for (TeskPlugin* p : nodes) {
    const int id = intParam(p, "objectID", 0);
    // Zero is not stored, because add already gives 0 for a node missing from the map.
    if (id == 0) continue;
    out.objectIds[p] = id;
    const char* name = sources && scene ? scene->getSceneName(p) : nullptr;
    if (name) sources->nodes[name] = p;
  }
  return out;
}

void EngineChannelSums::reset(size_t pixels, SharedRenderChannels channels) {
  channels_ = std::move(channels);
  active_ = channels_ && !channels_->empty();
  // Without channels no pixel memory is held.
  pixels_.assign(active_ ? pixels : 0, PixelSums());
}

void EngineChannelSums::add(size_t pixel, const EngineChannelSample& s) {
  // A sample that missed adds nothing here, yet it still counts in the samples that deliver
  // divides the colours by.
  if (!active_ || pixel >= pixels_.size() || !s.hit) return;
  PixelSums& p = pixels_[pixel];
  // Ids cannot be averaged, so the first hit sets them and later hits of the pixel leave them
  // alone.
  if (p.hits++ == 0) {
    p.renderId = s.renderId;
    auto id = channels_->objectIds.find(s.node);
    p.nodeId = id == channels_->objectIds.end() ? 0 : id->second;
  }
  p.depth += s.depth;
  // The sum is left unscaled; deliver brings it back to unit length.
  p.normal = p.normal + s.normal;
  p.diffuse = p.diffuse + s.diffuse;
  p.lighting = p.lighting + s.lighting;
}

std::vector<int> EngineChannelSums::addTo(TkRegionData* region) const {
  std::vector<int> indices;
  if (!active_ || !region) return indices;
  for (const auto& channel : channels_->channels) {
    int index = -1;
    for (int i = 0; i < region->channelCount() && index < 0; i++) {
      const RegionChannel* ch = region->getChannel(i);
      // Matched by the callback's address, not by its name, so a region that already holds this
      // channel gives its existing index and gets no second copy.
      if (ch && ch->callback == channel.get()) index = i;
    }
    indices.push_back(index >= 0 ? index : region->addChannel(channel.get()));
  }
  return indices;
}

void EngineChannelSums::deliver(TkRegionData* region, const std::vector<int>& indices, int x0, int y0, int x1, int y1,
                                int width, const std::vector<uint32_t>& samples) const {
  // indices must hold one entry per current channel, in the same order; with another count nothing
  // is written.
  if (!active_ || !region || indices.size() != channels_->channels.size()) return;
  const int w = x1 - x0;
  for (size_t c = 0; c < indices.size(); c++) {
    RegionChannel* ch = region->getChannel(indices[c]);
    // An index may no longer fit if the channels were reset after addTo. Comparing the callback
    // keeps values from being written into a channel of another element type.
    if (!ch || !ch->buffer || ch->callback != channels_->channels[c].get()) continue;
    const EngineChannelValue value = channels_->channels[c]->value();
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        // i counts over the whole image and e over the region alone. With x0 = 10, x1 = 14, y0 =
        // 20 and width = 100, pixel (11, 21) has i = 2111 and e = 5.
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        const int e = (y - y0) * w + (x - x0);
        if (i >= pixels_.size() || e >= ch->buffer->elementCount()) continue;
        const PixelSums& p = pixels_[i];
        void* element = ch->buffer->getElement(e);
        // Depth and normals are the means of the samples that hit; the colours are spread over
        // every sample, as the image's colour is.
        const float perHit = p.hits ? 1.0f / float(p.hits) : 0.0f;
        // With 8 samples of which 2 hit at depths 4 and 6, the depth is 5 while the diffuse sum is
        // divided by 8. A pixel without a sample count gets black colours.
        const uint32_t n = i < samples.size() ? samples[i] : 0;
        const float perSample = n ? 1.0f / float(n) : 0.0f;
        // Each case writes the element type that channelOf gave the channel: float, Vector, int or
        // Color.
        switch (value) {
          case EngineChannelValue::kDepth: *static_cast<float*>(element) = p.depth * perHit; break;
          case EngineChannelValue::kNormal:
            *static_cast<Vector*>(element) = p.hits ? normalized(p.normal) : Vector();
            break;
          // Both ids are 0 for a pixel that no sample hit.
          case EngineChannelValue::kRenderId: *static_cast<int*>(element) = p.renderId; break;
          case EngineChannelValue::kNodeId: *static_cast<int*>(element) = p.nodeId; break;
          case EngineChannelValue::kDiffuseFilter: *static_cast<Color*>(element) = p.diffuse * perSample; break;
          case EngineChannelValue::kLighting: *static_cast<Color*>(element) = p.lighting * perSample; break;
        }
      }
    }
  }
}

}  // namespace TUtils
