// Grouping an OpenEXR file's channels into render channels.
#include "imagefiles/exrchannelgroups.h"

#include <ImfChannelList.h>

#include <cstring>

namespace {

constexpr int kUnknownChannelType = 1000;

struct ChannelTypeRow {
  const char* name;
  int id;
};

// Searched in order, by exact name.
constexpr ChannelTypeRow exrChannelTypeTable[] = {
    {"RGB", 126},
    {"RGB Color", 126},
    {"Alpha", 125},
    {"TeskAlpha", 125},
    {"atmosphere", 100},
    {"TeskAtmosphere", 100},
    {"background", 124},
    {"TeskBackground", 124},
    {"diffuseFilter", 101},
    {"TeskDiffuseFilter", 101},
    {"globalIllumination", 108},
    {"TeskGlobalIllumination", 108},
    {"lighting", 107},
    {"TeskLighting", 107},
    {"noiseLevel", 142},
    {"TeskNoiseLevel", 142},
    {"defocusAmount", 146},
    {"reflection", 102},
    {"TeskReflection", 102},
    {"reflectionFilter", 118},
    {"TeskReflectionFilter", 118},
    {"refraction", 103},
    {"TeskRefraction", 103},
    {"refractionFilter", 120},
    {"TeskRefractionFilter", 120},
    {"specular", 106},
    {"TeskSpecular", 106},
    {"worldNormals", 145},
    {"worldPositions", 143},
    {"WPP", 143},
    {"TeskDenoiser", 144},
    {"Z", 117},
};

// A linear search keeps the groups in order of first appearance. The reference holds only until
// the next call, since adding a group can move the vector's storage.
ExrChannelGroup& findOrAdd(std::vector<ExrChannelGroup>& groups, const std::string& name) {
  for (ExrChannelGroup& g : groups)
    if (g.name == name) return g;
  groups.push_back(ExrChannelGroup{name, {}, 0});
  return groups.back();
}

}  // namespace

int ExrChannelGroup::componentCount() const {
  int n = 0;
  for (const std::string& c : components) n += c.empty() ? 0 : 1;
  return n;
}

// Only a full set of three tells a vector from a colour. The alpha group has "A" in all three
// slots, so it counts 3 and is reported as a colour, kind 2.
int ExrChannelGroup::kind() const {
  switch (componentCount()) {
    case 2: return 3;
    case 3: return vector ? 5 : 2;
    default: return 1;
  }
}

// The match is case-sensitive, so "rgb" gives 1000, as does a null name.
int exrChannelTypeOfName(const char* name) {
  for (const ChannelTypeRow& row : exrChannelTypeTable)
    if (name && std::strcmp(row.name, name) == 0) return row.id;
  return kUnknownChannelType;
}

// Splits each name at its last dot. "TeskLighting.G" has suffix "G", so it fills component 1 of
// group "TeskLighting"; "a.b.R" belongs to layer "a.b".
std::vector<ExrChannelGroup> groupEXRChannels(const Imf::ChannelList& channels) {
  std::vector<ExrChannelGroup> groups;
  for (Imf::ChannelList::ConstIterator it = channels.begin(); it != channels.end(); ++it) {
    if (it.channel().type == Imf::UINT) continue;
    const std::string full = it.name();
    // Only the bare "A" is alpha. A name such as "Glass.A" matches no suffix below and becomes a
    // one-value group under its full name.
    if (full == "A") {
      ExrChannelGroup& g = findOrAdd(groups, "Alpha");
      g.components[0] = g.components[1] = g.components[2] = full;
      continue;
    }
    const size_t dot = full.rfind('.');
    const std::string suffix = dot == std::string::npos ? full : full.substr(dot + 1);
    int component = -1, vector = 0;
    if (suffix == "R") component = 0;
    if (suffix == "G") component = 1;
    if (suffix == "B") component = 2;
    if (suffix == "X") component = 0, vector = 1;
    if (suffix == "Y") component = 1, vector = 1;
    // A bare "Z" is left out here so that it forms its own group, whose name maps to type 117;
    // "N.Z" is the third component of vector "N".
    if (suffix == "Z" && dot != std::string::npos) component = 2, vector = 1;
    if (component < 0) {
      ExrChannelGroup& g = findOrAdd(groups, full);
      g.components[0] = full;
      continue;
    }
    // Names without a layer, and names whose only dot comes first such as ".R", share the group
    // "RGB".
    const std::string layer = dot == std::string::npos || dot == 0 ? std::string("RGB") : full.substr(0, dot);
    ExrChannelGroup& g = findOrAdd(groups, layer);
    g.components[component] = full;
    // Each component overwrites the flag, so in a group mixing both namings the last channel
    // visited decides it.
    g.vector = vector;
  }
  return groups;
}
