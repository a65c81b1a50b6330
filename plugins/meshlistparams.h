// Time-sampled lists of mesh geometry: the int, vector, float and map-channel list bases,
// and the lists of a mesh node (vertices, faces, edge visibility, normals, face normals, map
// channels, vertex velocities). All lists of one node but the velocities share one
// MeshSnapshot, so the node is evaluated once per host time whichever list samples first.
#pragma once

#include <cstdint>

#include "foundation/table.h"
#include "foundation/vector.h"
#include "plugins/mapchannelparams.h"
#include "plugins/meshsnapshot.h"
#include "plugins/contract/paraminterfaces.h"
#include "plugins/sampledparams.h"

using MapChannel = TUtils::DefMapChannelsParam::MapChannel;

// Lists of ints: the nearest key frame's list, shared.
class DefInterpolatedIntListParam : public DefInterpolatedTListParamBase<int> {
 public:
  explicit DefInterpolatedIntListParam(const char* name) : DefInterpolatedTListParamBase<int>(name, 0) {}
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamInt; }
  TUtils::PtrArray<int> getIntList(double t) override;
  // Element index of the list at t; 0 outside it.
  int getInt(int index, double t) override;
};

// Lists of vectors: blended between two key frames of the same length, else shared.
class DefInterpolatedVectorListParam : public DefInterpolatedTListParamBase<TUtils::Vector> {
 public:
  explicit DefInterpolatedVectorListParam(const char* name) : DefInterpolatedTListParamBase<TUtils::Vector>(name, 0) {}
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamVector; }
  TUtils::PtrArray<TUtils::Vector> getVectorList(double t) override;
  TUtils::Vector getVector(int index, double t) override;
};

// Lists of floats: as the vector lists.
class DefInterpolatedFloatListParam : public DefInterpolatedTListParamBase<float> {
 public:
  explicit DefInterpolatedFloatListParam(const char* name) : DefInterpolatedTListParamBase<float>(name, 0) {}
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamFloat; }
  TUtils::PtrArray<float> getFloatList(double t) override;
  float getFloat(int index, double t) override;
};

// Map channels per key frame, walked as nested lists with the list-index cursor: depth 0 the
// channels, depth 1 one channel (number, vertices, face indices), depth 2 one of those.
class DefInterpolatedMapChannelListParam : public DefInterpolatedTListParamBase<MapChannel> {
 public:
  explicit DefInterpolatedMapChannelListParam(const char* name)
      : DefInterpolatedTListParamBase<MapChannel>(name, 0), index1(0), index2(0), depth(0) {}

  PluginInterface* newInterface(uint64_t id) override;
  TUtils::TeskParameterType getType(int index, double t) override;
  int getCount(double t) override;
  int pushListIndex(int index) override;
  int popListIndex() override;
  int getInt(int index, double t) override;
  // Views into the key frame's channel (no counter); a blend of two keys is a new list.
  TUtils::PtrArray<int> getIntList(double t) override;
  TUtils::PtrArray<TUtils::Vector> getVectorList(double t) override;

  int getDepth() const { return depth; }

 protected:
  // Channel index1 of key frame k, or null.
  const MapChannel* channelOf(int k) const;

  int index1;
  int index2;
  int depth;

 private:
  TUtils::CannotContainObjectsParamInterface cannotContainObjects;
};

// Number of 32-bit words that hold 3 bits for each of n items, ten to a word.
inline int wordsFor3BitTriples(int n) { return n > 0 ? (n + 9) / 10 : 0; }
// The edge-visibility bits of every face, ten faces to a word: face i at bits 3·(i mod 10)
// of word i / 10; bits 30 and 31 stay 0. words holds wordsFor3BitTriples(numFaces) words.
void packEdgeVisibility(const Mesh& mesh, int* words);

// The mesh vertices.
class AnimatedVertexListParam : public DefInterpolatedVectorListParam {
 public:
  AnimatedVertexListParam(const char* name, MeshSnapshotPtr snapshot);
  ~AnimatedVertexListParam() override { snapshot.release(); }
  void readHost(ListKeyFrame<TUtils::Vector>& key, Interval& validity) override;

 private:
  MeshSnapshotPtr snapshot;
};

// The render normals of the mesh.
class AnimatedNormalsListParam : public DefInterpolatedVectorListParam {
 public:
  AnimatedNormalsListParam(const char* name, MeshSnapshotPtr snapshot);
  ~AnimatedNormalsListParam() override { snapshot.release(); }
  void readHost(ListKeyFrame<TUtils::Vector>& key, Interval& validity) override;

 private:
  MeshSnapshotPtr snapshot;
};

// Per-vertex velocities of the node's mesh, sampled on their own (not through a snapshot).
class AnimatedVelocitiesListParam : public DefInterpolatedVectorListParam {
 public:
  AnimatedVelocitiesListParam(const char* name, INode* node);
  void readHost(ListKeyFrame<TUtils::Vector>& key, Interval& validity) override;

 private:
  INode* node;  // not referenced
};

// Three vertex indices per face.
class AnimatedFacesListParam : public DefInterpolatedIntListParam {
 public:
  AnimatedFacesListParam(const char* name, MeshSnapshotPtr snapshot);
  ~AnimatedFacesListParam() override { snapshot.release(); }
  void readHost(ListKeyFrame<int>& key, Interval& validity) override;

 private:
  MeshSnapshotPtr snapshot;
};

// The packed edge-visibility words.
class AnimatedEdgeFlagsParam : public DefInterpolatedIntListParam {
 public:
  AnimatedEdgeFlagsParam(const char* name, MeshSnapshotPtr snapshot);
  ~AnimatedEdgeFlagsParam() override { snapshot.release(); }
  void readHost(ListKeyFrame<int>& key, Interval& validity) override;

 private:
  MeshSnapshotPtr snapshot;
};

// Three normal indices per face of a smoothed mesh; empty for a faceted one.
class AnimatedFaceNormalsListParam : public DefInterpolatedIntListParam {
 public:
  AnimatedFaceNormalsListParam(const char* name, MeshSnapshotPtr snapshot);
  ~AnimatedFaceNormalsListParam() override { snapshot.release(); }
  void readHost(ListKeyFrame<int>& key, Interval& validity) override;

 private:
  MeshSnapshotPtr snapshot;
};

// Every map channel 0-99 that the mesh supports with at least one map vertex.
class AnimatedMapChannelsListParam : public DefInterpolatedMapChannelListParam {
 public:
  AnimatedMapChannelsListParam(const char* name, MeshSnapshotPtr snapshot, int animated);
  ~AnimatedMapChannelsListParam() override { snapshot.release(); }
  void readHost(ListKeyFrame<MapChannel>& key, Interval& validity) override;

 private:
  MeshSnapshotPtr snapshot;
};
