// Curve controls.
#include "platform/maxsdk/curvecontrol.h"

// Edits a curve's list of points and evaluates it by straight lines between neighbours, ignoring
// the time argument throughout. SetPoint, Insert and Delete change the list before they notify
// dependents, so a listener that reads back sees the new points. GetValue scans in index order and
// so needs ascending x, which callers must keep because Insert places by index alone.
CurvePoint ICurve::GetPoint(TimeValue, int i, Interval*) {
  return i >= 0 && i < GetNumPts() ? points[size_t(i)] : CurvePoint();
}

void ICurve::SetPoint(TimeValue, int i, const CurvePoint* p) {
  if (!p || i < 0 || i >= GetNumPts()) return;
  points[size_t(i)] = *p;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void ICurve::Insert(int where, const CurvePoint& p) {
  if (where < 0 || where > GetNumPts()) where = GetNumPts();
  points.insert(points.begin() + where, p);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void ICurve::Delete(int i) {
  if (i < 0 || i >= GetNumPts()) return;
  points.erase(points.begin() + i);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

float ICurve::GetValue(TimeValue, float x, Interval&) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1) return points[0].p.y;
  auto line = [](const CurvePoint& a, const CurvePoint& b, float xv) {
    float dx = b.p.x - a.p.x;
    // From (0, 0) to (2, 1), x = 0.5 gives 0 + 1 * 0.5 / 2 = 0.25. Two points at one x would
    // divide by zero, so the first one's y is used.
    return dx == 0.0f ? a.p.y : a.p.y + (b.p.y - a.p.y) * (xv - a.p.x) / dx;
  };
  const CurvePoint& first = points.front();
  const CurvePoint& last = points.back();
  // points[1] exists here because lists of zero and one point have already returned.
  if (x <= first.p.x) return outOfRange == CURVE_EXTRAPOLATE_LINEAR ? line(first, points[1], x) : first.p.y;
  if (x >= last.p.x)
    return outOfRange == CURVE_EXTRAPOLATE_LINEAR ? line(points[points.size() - 2], last, x) : last.p.y;
  for (size_t k = 1; k < points.size(); ++k)
    if (x <= points[k].p.x) return line(points[k - 1], points[k], x);
  return last.p.y;
}

void ICurve::CopyStateTo(HostObject<ReferenceTarget>* c) {
  auto* curve = static_cast<ICurve*>(c);
  curve->points = points;
  curve->pen = pen;
  curve->penWidth = penWidth;
  curve->penStyle = penStyle;
  curve->outOfRange = outOfRange;
}

void ICurveCtl::SetNumCurves(int n) {
  if (n < 0) n = 0;
  SetNumRefs(n);
  for (int i = 0; i < n; ++i) {
    // Filled slots keep their curve, so going from 1 to 3 creates two.
    if (GetReference(i)) continue;
    auto* c = new ICurve();
    CurvePoint a, b;
    a.p = Point2(0.0f, 0.0f);
    b.p = Point2(1.0f, 1.0f);
    c->Insert(0, a);
    c->Insert(1, b);
    ReplaceReference(i, c);
  }
}
