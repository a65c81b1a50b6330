// Light transform services of the scene export: an IES light's transform turned by the
// light's three angle parameters, and the access object through which a texture asks for
// the orientation of the dome light it follows. Both work on host matrices (rows: three
// axes, then the translation).
#pragma once

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"

// Parameter ids of the IES light's angles (degrees) in its first parameter block.
inline constexpr ParamID kIESRotationX = 17;
inline constexpr ParamID kIESRotationY = 18;
inline constexpr ParamID kIESRotationZ = 19;

// The axes of in turned by the block's angles at t: out's axis rows are Rz · Ry · Rx · M,
// M the axis rows of in, with the X angle as given and the Y and Z angles reversed, so
// that a point of the light's own space is turned about Z, then Y, then X before the node
// places it. The translation is in's. Without a block out is a copy of in. Each block
// read narrows validity (when given). Returns out; out may be in.
Matrix3* getIESLightTransform(Matrix3* out, const Matrix3* in, IParamBlock2* block, TimeValue t, Interval* validity);

// The same turn with the three angles given (degrees): the photometric light's web rotation.
Matrix3 rotateByLightAngles(const Matrix3& in, float xDegrees, float yDegrees, float zDegrees);

// Access to a host node's transform at the host's current time.
class TransformAccessHelper {
 public:
  virtual ~TransformAccessHelper() = default;
  // Writes the transform into out, narrows validity, and returns &out.
  virtual Matrix3* getTransform(Matrix3& out, Interval& validity) = 0;
  // A new heap copy; the caller owns it.
  virtual TransformAccessHelper* clone() = 0;

 protected:
  TransformAccessHelper() = default;
  TransformAccessHelper(const TransformAccessHelper&) = default;
  TransformAccessHelper& operator=(const TransformAccessHelper&) = default;
};

// A dome light's orientation: the inverse of its object-to-world transform with the scale
// taken out, so that a texture following the light turns with it and does not scale.
class DomeTransformAccessHelper : public TransformAccessHelper {
 public:
  explicit DomeTransformAccessHelper(INode* node) : node(node) {}

  // At the host's current time. A node whose axes cannot be inverted (scaled to 0) gives
  // the identity orientation; a missing node gives the identity.
  Matrix3* getTransform(Matrix3& out, Interval& validity) override;
  TransformAccessHelper* clone() override { return new DomeTransformAccessHelper(node); }

  INode* getNode() const { return node; }

 private:
  INode* node;  // not owned
};

// What a dome light hands its texture's export: flag 1 and option 0, and the helper, which
// lives only as long as the texture export (a holder that keeps it takes a clone).
struct DomeTextureTransform {
  int flag = 1;
  int option = 0;
  TransformAccessHelper* helper = nullptr;
};
