// Mesh proxies: the tags of a proxy's file name, and the visibility lists of its parts.
#pragma once

#include "foundation/charstring.h"
#include "foundation/table.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/tkrenderapi.h"

class TK_PRODRENDER_API MeshProxy {
 public:
  // The file name (UTF-8) with its tags replaced for node at the host's current time:
  //   <nodename>  the node's name        <handle>  the node's handle
  //   <layer>     the node's layer       <frame>   the current frame number
  //   a run of '#' the frame number zero-padded to the run's length.
  // Tag names compare without case; an unknown tag, or a node tag without a node, stays as it
  // is. A null file gives the null string.
  static TUtils::CharString resolveTags(const char* file, INode* node);
};

// The proxy parts added to a visibility list: the names (string table namesParam) or object
// ids (int table idsParam) whose entry in the int table addedParam is non-zero, in order.
// The output is emptied first; a null name gives a null entry. Returns the entry count.
TK_PRODRENDER_API int getAddedToNameVisibilityList(IParamBlock2* block, TUtils::Table<TUtils::CharString>& names,
                                                   short namesParam, short addedParam);
TK_PRODRENDER_API int getAddedToIDVisibilityList(IParamBlock2* block, TUtils::Table<int>& ids, short idsParam,
                                                 short addedParam);
