// Key frames of the plugin scene's time-sampled parameters: after a translation and before
// every production frame the session steps the host's time through the key times of the
// frame's motion-blur interval and has every animated parameter take a key there. The key
// times follow from how many samples the parameters want within the interval.
#pragma once

#include "foundation/table.h"
#include "platform/maxsdk/maxtypes.h"

class TeskJxMax;
class PluginManager;

// The interval of one frame: its time, the motion-blur interval and the sample count of
// parameters that ask for none of their own (ticks).
struct KeyIntervalRecord {
  int time = 0;
  int mbStart = 0;
  int mbEnd = 0;
  int defaultSamples = 2;
};

// Whether frame (in frames) is one of the n sample times of the record's interval: one of the
// n evenly spread times for n > 1 (within a tick), the frame's own time for n = 1, any time
// for n <= 0.
bool isSampleTime(double frame, const KeyIntervalRecord& record, int samples);

// The key times of the record for a histogram of sample counts (entry n set: some parameter
// wants n samples), ascending and without repeats. With motion blur off and a velocity
// element the times are the frame and the next one.
void keyTimes(const KeyIntervalRecord& record, const TUtils::Table<int>& histogram, TUtils::Table<int>& times,
              int motionBlurOn, int hasVelocityElement);

// The histogram of the sample counts that the animated parameters of the manager's plugins
// want (entry n is 1 when some parameter wants n; the record's default for those that say 0).
void sampleCountHistogram(PluginManager* manager, const KeyIntervalRecord& record, TUtils::Table<int>& histogram);

// Every animated parameter of the manager's plugins takes a key at frame (the host's time
// set there already); with onlySampleTimes only those for which frame is one of their own
// sample times.
void createKeyFramesIn(PluginManager* manager, double frame, const KeyIntervalRecord& record, int onlySampleTimes);

// Every animated parameter takes a key at t (ticks); with onlySampleTimes only those for
// which t is one of their own sample times.
void createKeyFrames(TeskJxMax* renderer, TimeValue t, const KeyIntervalRecord& record, int onlySampleTimes);
// Every animated parameter drops its keys before t.
void clearKeyFrames(TimeValue t);

// The key frames of one frame. sampleAll 0: one key at the record's time. Otherwise the host's
// time is stepped through the key times (the animation range widened meanwhile when a key
// time lies outside it), and restored; the renderer's sessionStarted is off meanwhile, so
// that the time changes are not taken for the user's.
void collectKeyFrames(TeskJxMax* renderer, const KeyIntervalRecord& record, int sampleAll);

// The renderer's key-frame collection for the frame at time: its motion-blur interval and
// the production renderer's sample count.
void collectFrameKeyFrames(TeskJxMax* renderer, TimeValue time);

// Installs the collection of the session set-up: the key frames of the current frame.
void installKeyFrameCollection();

// A target camera the renderer looks through takes its target distance at t.
void updateCameraTarget(TeskJxMax* renderer, TimeValue t);
