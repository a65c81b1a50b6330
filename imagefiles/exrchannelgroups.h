// How the channels of an OpenEXR file group back into render channels: "R", "G", "B" and
// "X", "Y", "Z" components under their layer name, "A" as the alpha channel, and the
// render-channel type id a layer name stands for.
#pragma once

#include <ImfHeader.h>

#include <string>
#include <vector>

struct ExrChannelGroup {
  std::string name;
  std::string components[3];  // full OpenEXR channel names; empty where a component is missing
  int vector = 0;             // 1 for X, Y, Z components
  // Render-channel kind: 1 one value, 3 two, 5 a vector of three, 2 a colour.
  int kind() const;
  int componentCount() const;
};

// The groups in the header's channel order; UINT channels are left out.
std::vector<ExrChannelGroup> groupEXRChannels(const Imf::ChannelList& channels);
// The type id of a layer name ("RGB" 126, "Alpha" 125, "Z" 117, ...); 1000 for others.
int exrChannelTypeOfName(const char* name);
