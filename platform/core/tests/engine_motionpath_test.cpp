// Motion along key frames: the moment a pass shows (a frame's open shutter, or each path's
// own key range) and the transform at a moment, blended between the keys around it.
#include <gtest/gtest.h>

#include "platform/core/engine/motionpath.h"
#include "platform/core/sequencedata.h"

namespace {

using TUtils::EngineMotionKey;
using TUtils::MotionWindow;
using TUtils::Transform;
using TUtils::Vector;

Transform at(float x) { return Transform(TUtils::Matrix::identity(), Vector(x, 0.0f, 0.0f)); }

TEST(EngineMotionPath, TransformsBetweenAndBeyondTheKeys) {
  // A path that moves 10 units in its first frame, then stands still, then moves back.
  const std::vector<EngineMotionKey> keys{{1.0, at(0)}, {2.0, at(10)}, {3.0, at(10)}, {4.0, at(4)}};
  struct Case {
    double time;
    float x;
  } cases[] = {{0.0, 0.0f},  {1.0, 0.0f}, {1.25, 2.5f}, {2.0, 10.0f},
               {2.5, 10.0f}, {3.5, 7.0f}, {4.0, 4.0f},  {9.0, 4.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(TUtils::transformAt(keys, c.time).offs.x, c.x) << "time " << c.time;
  EXPECT_FLOAT_EQ(TUtils::transformAt({{5.0, at(3)}}, 0.0).offs.x, 3.0f);
}

TEST(EngineMotionPath, APassShowsTheFramesShutterOrElseTheKeyRange) {
  // Keys of two frames: an earlier frame's keys must not widen this frame's smear.
  const std::vector<EngineMotionKey> keys{{0.25, at(0)}, {0.75, at(5)}, {1.25, at(10)}, {1.75, at(10)}};
  TUtils::TeskFrameData frame;
  frame.mbStart = 1.25;
  frame.mbEnd = 1.75;
  const MotionWindow shutter = TUtils::frameShutter(&frame, true);
  ASSERT_TRUE(shutter.set);
  for (double u : {0.0, 0.5, 1.0}) {
    EXPECT_DOUBLE_EQ(TUtils::motionTime(keys, shutter, u), 1.25 + 0.5 * u);
    EXPECT_FLOAT_EQ(TUtils::transformAt(keys, motionTime(keys, shutter, u)).offs.x, 10.0f) << u;
  }
  // Without a window the whole key range is swept.
  EXPECT_DOUBLE_EQ(TUtils::motionTime(keys, MotionWindow(), 0.0), 0.25);
  EXPECT_DOUBLE_EQ(TUtils::motionTime(keys, MotionWindow(), 1.0), 1.75);
  // Interactive renders, frames without a record and a record without a window use the keys.
  EXPECT_FALSE(TUtils::frameShutter(&frame, false).set);
  EXPECT_FALSE(TUtils::frameShutter(nullptr, true).set);
  frame.mbEnd = frame.mbStart;
  EXPECT_FALSE(TUtils::frameShutter(&frame, true).set);
}

}  // namespace
