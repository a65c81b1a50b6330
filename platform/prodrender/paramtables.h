// The parameter blocks of the production renderer as data: every block id with its
// parameters (id, type, internal name, default) and the ranges of those the dialogs bound,
// from which the class's block descriptions are built.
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

// The values a parameter may take, as the renderer's dialogs bound them.
struct RangeSpec {
  BlockID block;
  ParamID id;
  float lo, hi;
};

const BlockSpec* blockSpecs(int& count);
const ParamSpec* paramSpecs(int& count);
const RangeSpec* rangeSpecs(int& count);

}  // namespace tkrender
