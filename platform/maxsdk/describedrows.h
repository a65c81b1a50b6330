// Building the rows of classes described as data: the short forms their parameter lists are
// written in, and the lookup of a class's row in its table.
#pragma once

#include <vector>

#include "platform/maxsdk/describedmaps.h"

// The short forms; a table file brings in the ones it uses with using-declarations.
namespace described {

// A plain parameter with its default's components.
inline DescribedParam param(ParamID id, const MCHAR* name, ParamType2 type, float a = 0, float b = 0, float c = 0,
                            float d = 0) {
  return DescribedParam{id, name, type, {a, b, c, d}, -1};
}
// A table parameter, empty at first, with its items' default.
inline DescribedParam table(ParamID id, const MCHAR* name, ParamType2 type, float a = 0, float b = 0, float c = 0) {
  return DescribedParam{id, name, type, {a, b, c, 0}, 0};
}
inline DescribedParam f(ParamID id, const MCHAR* name, float v = 0) { return param(id, name, TYPE_FLOAT, v); }
inline DescribedParam i(ParamID id, const MCHAR* name, int v = 0) { return param(id, name, TYPE_INT, float(v)); }
inline DescribedParam b(ParamID id, const MCHAR* name, int v = 0) { return param(id, name, TYPE_BOOL, float(v)); }
inline DescribedParam c(ParamID id, const MCHAR* name, float r, float g, float bl) {
  return param(id, name, TYPE_RGBA, r, g, bl);
}
inline DescribedParam m(ParamID id, const MCHAR* name) { return param(id, name, TYPE_TEXMAP); }
inline DescribedParam ref(ParamID id, const MCHAR* name) { return param(id, name, TYPE_REFTARG); }
inline DescribedParam point(ParamID id, const MCHAR* name) { return param(id, name, TYPE_POINT3); }
inline DescribedParam text(ParamID id, const MCHAR* name) { return param(id, name, TYPE_STRING); }
inline DescribedParam nodes(ParamID id, const MCHAR* name) { return table(id, name, TYPE_INODE_TAB); }

}  // namespace described

// The row of cid in a class table whose rows have a `cid`, or null.
template <class Row>
const Row* FindClassRow(const std::vector<Row>& rows, Class_ID cid) {
  for (const Row& row : rows)
    if (row.cid == cid) return &row;
  return nullptr;
}
template <class Row>
const Row* FindClassRow(const std::vector<const Row*>& rows, Class_ID cid) {
  for (const Row* row : rows)
    if (row->cid == cid) return row;
  return nullptr;
}
