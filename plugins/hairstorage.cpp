// Releasing the arrays of hair data.
#include "plugins/hairstorage.h"

void HairStrandData::clear() {
  vertexCounts.freeMem();
  firstVertices.freeMem();
  reserved0.freeMem();
  widths.freeMem();
  colors.freeMem();
  incandescence.freeMem();
  transparency.freeMem();
  strandUvw.freeMem();
  reserved1.freeMem();
  reserved2.freeMem();
  channels.freeMem();
}

void HairVertexArrays::clear() {
  positions.freeMem();
  reserved.freeMem();
}

// Leaves cachedTime and validity as they are, so a refresh for the same time right after returns
// at once and the arrays stay empty until another time is asked for.
void HairDataCommonStorage::clear() {
  data.strands.clear();
  data.secondStrands.clear();
  data.vertices.clear();
  data.strandGroups.freeMem();
  data.mapChannels.freeMem();
}
