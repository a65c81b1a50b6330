// The hair data of one hair object at one time, as the hair exporters read it from a hair
// modifier, and the counted handle through which the exporter and the hair lists share it.
// The storage re-reads the hair only when asked for another time than the last one.
#pragma once

#include <climits>

#include "foundation/table.h"
#include "foundation/vector.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/node.h"

// Three counted arrays of one hair channel.
struct HairChannelData {
  TUtils::PtrArray<int> ints;
  TUtils::PtrArray<float> floats;
  TUtils::PtrArray<TUtils::Vector> vectors;
};

// Per-strand and per-vertex arrays of a block of strands.
struct HairStrandData {
  TUtils::PtrArray<int> vertexCounts;   // per strand; 0 for a strand of fewer than 2 vertices
  TUtils::PtrArray<int> firstVertices;  // per strand: running sum of the counts
  TUtils::PtrArray<int> reserved0;
  TUtils::PtrArray<float> widths;  // per vertex
  TUtils::PtrArray<TUtils::Color> colors;
  TUtils::PtrArray<TUtils::Color> incandescence;
  TUtils::PtrArray<TUtils::Color> transparency;
  TUtils::PtrArray<TUtils::Vector> strandUvw;
  TUtils::PtrArray<float> reserved1;
  TUtils::PtrArray<TUtils::Vector> reserved2;
  TUtils::Table<HairChannelData> channels{100};

  void clear();
};

struct HairStorageData;

// Vertex positions of all strands in strand order (object space).
struct HairVertexArrays {
  HairStorageData* owner = nullptr;
  TUtils::PtrArray<TUtils::Vector> positions;
  TUtils::PtrArray<TUtils::Vector> reserved;
  int reserved0 = 0;
  int reserved1 = 0;
  int reserved2 = -1;

  void clear();
};

struct HairStorageData {
  HairStrandData strands;
  HairStrandData secondStrands;
  HairVertexArrays vertices;
  TUtils::PtrArray<int> strandGroups;
  int generateWCoord = 0;
  int splineMode = 0;
  float tesselationMultiplier = 4.0f;
  int useGlobalHairTree = 1;
  // Per map channel, one UVW per vertex.
  TUtils::PtrArray<TUtils::PtrArray<TUtils::Vector>> mapChannels;
};

class HairDataCommonStorage {
 public:
  explicit HairDataCommonStorage(INode* node) : sourceNode(node) {}
  virtual ~HairDataCommonStorage() = default;
  HairDataCommonStorage(const HairDataCommonStorage&) = delete;
  HairDataCommonStorage& operator=(const HairDataCommonStorage&) = delete;

  // Re-reads the hair of the source node at t into data (and its validity).
  virtual void update(TimeValue t) = 0;

  // Brings the data to t: re-read only when t is not the cached time. Every reader of the
  // storage goes through here first, so the hair is read once per time.
  void refresh(TimeValue t) {
    if (t == cachedTime) return;
    validity.Set(t, t);
    update(t);
    cachedTime = t;
  }

  // Releases every array of the data.
  void clear();

  // The arrays the hair lists read.
  TUtils::PtrArray<int>& strandVertexCounts() { return data.strands.vertexCounts; }
  TUtils::PtrArray<float>& widths() { return data.strands.widths; }
  TUtils::PtrArray<TUtils::Vector>& vertices() { return data.vertices.positions; }

  HairStorageData data;
  TimeValue cachedTime = INT_MIN;
  Interval validity = NEVER;
  INode* sourceNode;  // not referenced
};

// Shared by the exporter and the hair lists; the last release deletes the storage.
using HairStoragePtr = TUtils::CountedPtr<HairDataCommonStorage>;
