// The parameter blocks of the production renderer as data: every block id with its
// parameters (id, type, internal name, default), from which the class's block descriptions
// are built.
#pragma once

#include "platform/maxsdk/paramblock2.h"

namespace tkrender {

struct BlockSpec {
  BlockID id;
  const MCHAR* name;
};

struct ParamSpec {
  BlockID block;
  ParamID id;
  // 'i' int, 'f' float, 's' string, 'S' string table, 'I' int table, 'c' colour,
  // 'm' material, 't' texture map, 'r' reference target.
  char kind;
  const MCHAR* name;
  float def[3];
};

const BlockSpec* blockSpecs(int& count);
const ParamSpec* paramSpecs(int& count);

}  // namespace tkrender
