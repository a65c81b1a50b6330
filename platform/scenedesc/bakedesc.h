// The "bake" section of a scene description: the node a render to texture bakes, its bake map
// channel, dilations and bake elements, and whether the host's texture baker is active on it.
//   "bake": {"node": "Teapot", "mapChannel": 5, "dilations": 4, "active": true,
//            "elements": [{"class": "Tesk Normals", "name": "Normals"}]}
#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/renderelement.h"
#include "platform/scenedesc/scenejson.h"
#include "platform/scenedesc/sceneobjects.h"

namespace scenedesc {

struct BakeSection {
  std::string node;
  int mapChannel = 1;
  int dilations = 2;
  bool active = true;
  std::vector<IRenderElement*> elements;  // held by the build until the scene holds them
};

// Reads the section; nodeNames are the names of the file's nodes. Throws the scene's error on a
// bad definition.
BakeSection ReadBakeSection(const Cursor& def, Resolver& r, const std::vector<std::string>& nodeNames);
// Gives node its bake properties and, when the section is active, makes it the texture baker's.
void ApplyBakeSection(const BakeSection& bake, INode* node);
// Takes the elements back from node's bake properties and the node from the texture baker.
void ForgetBakeSection(const std::vector<IRenderElement*>& elements, INode* node);

}  // namespace scenedesc
