// Curve controls (the curves of output objects and falloff maps): curves of points with Bezier
// handles, a pen colour and an out-of-range rule. The stand-in evaluates a curve piecewise
// linearly between its points.
#pragma once

#include <vector>

#include "platform/maxsdk/hostobject.h"

#define CURVE_CONTROL_CLASS_ID Class_ID(0x14585773, 0x483a7dcf)
#define CURVE_CLASS_ID Class_ID(0x14585111, 0x444a7dcf)

// Point flags.
#define CURVEP_BEZIER 1
#define CURVEP_CORNER 2
#define CURVEP_LOCKED_Y 4
#define CURVEP_LOCKED_X 8
// Out-of-range rules.
#define CURVE_EXTRAPOLATE_LINEAR 0
#define CURVE_EXTRAPOLATE_CONSTANT 1

struct CurvePoint {
  Point2 p, in, out;
  int flags = CURVEP_CORNER;
};

class ICurve : public HostObject<ReferenceTarget> {
 public:
  ICurve() : HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, CURVE_CLASS_ID, u"Curve") {}
  int GetNumPts() { return int(points.size()); }
  void SetNumPts(int n) { points.resize(size_t(n < 0 ? 0 : n)); }
  CurvePoint GetPoint(TimeValue t, int i, Interval* valid = nullptr);
  void SetPoint(TimeValue t, int i, const CurvePoint* p);
  void Insert(int where, const CurvePoint& p);
  void Delete(int i);
  void GetPenProperty(COLORREF& color, int& width, int& style) {
    color = pen;
    width = penWidth;
    style = penStyle;
  }
  void SetPenProperty(COLORREF color, int width = 0, int style = 0) {
    pen = color;
    penWidth = width;
    penStyle = style;
  }
  int GetOutOfRangeType() { return outOfRange; }
  void SetOutOfRangeType(int type) { outOfRange = type; }
  // The curve's y at x: linear between points, constant or extended outside them.
  float GetValue(TimeValue t, float x, Interval& valid);

 protected:
  HostObject<ReferenceTarget>* NewInstance() override { return new ICurve(); }
  void CopyStateTo(HostObject<ReferenceTarget>* c) override;

 private:
  std::vector<CurvePoint> points;
  COLORREF pen = 0x000000FF;
  int penWidth = 0, penStyle = 0;
  int outOfRange = CURVE_EXTRAPOLATE_CONSTANT;
};

// The control: its curves are its references.
class ICurveCtl : public HostObject<ReferenceTarget> {
 public:
  ICurveCtl() : HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, CURVE_CONTROL_CLASS_ID, u"CurveControl") {}
  int GetNumCurves() { return NumRefs(); }
  // Grows with new two-point curves from (0, 0) to (1, 1), or drops curves from the end.
  void SetNumCurves(int n);
  ICurve* GetControlCurve(int i) { return static_cast<ICurve*>(GetReference(i)); }
  int GetActiveCurve() { return active; }
  void SetActiveCurve(int i) { active = i; }

 protected:
  HostObject<ReferenceTarget>* NewInstance() override { return new ICurveCtl(); }
  void CopyStateTo(HostObject<ReferenceTarget>* c) override { static_cast<ICurveCtl*>(c)->active = active; }

 private:
  int active = 0;
};
