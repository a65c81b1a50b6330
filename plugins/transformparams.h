// Time-sampled transforms of scene objects: a node's world transform, a scene proxy's, a
// camera's (unscaled, or the inverse of the render view) and an IES light's (turned by its
// angle parameters), blended between key frames along the shorter rotation arc. Also the
// list through which a particle system hands per-particle transform parameters to the core.
// Names are not copied; host pointers are borrowed and must outlive the parameter.
#pragma once

#include "foundation/matrix.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/listparams.h"
#include "plugins/sampledparams.h"

namespace keyframes {

// A host matrix as a transform: the three axis rows become the matrix columns, the
// translation row the offset.
TUtils::Transform toTransform(const Matrix3& m);

// The motion-blur sample count of a moving node's transform and geometry from its user
// properties: 0 (the scene default) unless "Tesk_MoBlur_DefaultGeomSamples" is present and
// false; then "Tesk_MoBlur_GeomSamples", 0 when absent or negative.
int nodeGeomSamples(INode* node);

}  // namespace keyframes

// Completes the single-value template for transforms; each reader supplies readHost.
class DefInterpolatedTransformParamBase : public DefInterpolatedTParamBase<TUtils::Transform> {
 public:
  DefInterpolatedTransformParamBase(const char* name, Type2TypeFunc<TUtils::Transform>* converter)
      : DefInterpolatedTParamBase<TUtils::Transform>(name, converter, 0) {}

  TUtils::Transform interpolate(const TUtils::Transform& a, const TUtils::Transform& b, double t) override;
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamTransform; }
  TUtils::PreciseTransform getTransform(int, double time) override { return TUtils::PreciseTransform(valueAt(time)); }
  TUtils::Matrix getMatrix(int, double time) override { return valueAt(time).m; }
};

// The node's object-to-world transform after space warps, scale included.
class DefInterpolatedTransformParam : public DefInterpolatedTransformParamBase {
 public:
  DefInterpolatedTransformParam(const char* name, INode* node, Type2TypeFunc<TUtils::Transform>* converter)
      : DefInterpolatedTransformParamBase(name, converter), node(node) {}

  // A missing node reads as the identity, valid for all time.
  TUtils::Transform readHost(double time, Interval& validity) override;
  INode* getNode() const { return node; }

 protected:
  INode* node;
};

// A scene reference's transform, read as a node's. The scene exporter's flag is accepted
// and has no effect on the reading.
class DefInterpolatedTeskSceneTransformParam : public DefInterpolatedTransformParam {
 public:
  explicit DefInterpolatedTeskSceneTransformParam(INode* node, int flag = 0)
      : DefInterpolatedTransformParam("transform", node, identityType2TypeFunc<TUtils::Transform>()) {
    (void)flag;
  }
};

// A camera's placement. With a camera node: the node transform for the physical cameras,
// else the object transform, with the scale taken out. Without one: the inverse of the
// render view's world-to-view transform, valid for all time.
class DefInterpolatedCameraTransformParam : public DefInterpolatedTransformParamBase {
 public:
  DefInterpolatedCameraTransformParam(ViewParams* view, INode* cameraNode)
      : DefInterpolatedTransformParamBase("transform", identityType2TypeFunc<TUtils::Transform>()),
        view(view),
        cameraNode(cameraNode) {}

  TUtils::Transform readHost(double time, Interval& validity) override;

 private:
  ViewParams* view;   // not owned; may be null when there is a camera node
  INode* cameraNode;  // not owned; may be null
};

// An IES light's transform turned by the light's angle parameters.
class DefInterpolatedTeskIESTransformParam : public DefInterpolatedTransformParamBase {
 public:
  explicit DefInterpolatedTeskIESTransformParam(INode* node)
      : DefInterpolatedTransformParamBase("transform", identityType2TypeFunc<TUtils::Transform>()), node(node) {}

  TUtils::Transform readHost(double time, Interval& validity) override;

 private:
  INode* node;  // not owned
};

// Per-particle transforms: a list of transform parameters held as plugin pointers (not
// owned), each answering for itself. At cursor depth 1 the element read is the one chosen
// by pushListIndex, whatever index the getter is given.
class ZovTransformListParam : public TUtils::DefListParamBaseTyped<PluginBase*> {
 public:
  ZovTransformListParam(const char* name, int copyName)
      : TUtils::DefListParamBaseTyped<PluginBase*>(name, copyName), cursorIndex(0) {}

  // The list for index -1, a transform for an element.
  TUtils::TeskParameterType getType(int index, double) override {
    return index == -1 ? TUtils::kParamList : TUtils::kParamTransform;
  }
  int pushListIndex(int index) override;
  // Element 0 of the chosen element's own getter; outside the list the zero value.
  TUtils::PreciseTransform getTransform(int index, double time) override;
  TUtils::Matrix getMatrix(int index, double time) override;
  // The chosen element itself (null outside the list), with the default output.
  PluginBase* getObject(int index, double time, const char** outputName) override;

  // Index -1 (or one outside the list) appends.
  void setObject(PluginBase* plugin, int index, double time) override;
  void setObjectWithOutput(PluginBase* plugin, const char*, int index, double time) override {
    setObject(plugin, index, time);
  }

  // The copy shares the elements and starts at the top level of its cursor.
  TUtils::TeskPluginParameter* clone() override;

 private:
  ZovTransformListParam(const ZovTransformListParam& other);

  // The parameter behind the element the cursor or index selects, or null.
  TUtils::TeskPluginParameter* elementFor(int index);

  int cursorIndex;  // the index given when the cursor went to depth 1
};
