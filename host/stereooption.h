// tkjxhost's --stereo MODE: the interactive renderer's stereo settings for a session, and
// the image the stereo display showed: its windows' pictures (the two eye windows side by
// side or one above the other, or the combined window), or, in the headset modes, the eye
// textures the fake headset runtime was given (left eye, then right eye).
#pragma once

#include <string>

#include "host/imagefile.h"

class Renderer;

namespace tkjxhost {

struct StereoChoice {
  int type = 0;            // the renderer's stereo_type (0: none)
  bool overUnder = false;  // output_layout
  bool openVR() const { return type == 8 || type == 9; }
  bool oculus() const { return type == 10 || type == 11; }
  bool headset() const { return openVR() || oculus(); }
};

// "side-by-side", "over-under", "interlaced", "checkered", "anaglyph", "anaglyph-green",
// "duplicate", "openvr", "openvr-mono", "oculus", "oculus-mono"; false for another name.
bool ParseStereoMode(const std::string& name, StereoChoice* choice);
const char* StereoModeNames();

// Sets stereo_type and output_layout on the renderer's parameter block.
void ApplyStereoChoice(Renderer* renderer, const StereoChoice& choice);
// For a headset mode, points the headset runtimes at the fake ones of the build unless the
// user's environment names its own (a path file in LOCALAPPDATA, LIBOVR_DLL_DIR).
void PrepareHeadsetRuntime(const StereoChoice& choice);
// Undoes PrepareHeadsetRuntime's temporary folder.
void ReleaseHeadsetRuntime();
// What the stereo display shows now (its windows are repainted first); false when it shows
// nothing the host can read.
bool CaptureStereoWindows(const StereoChoice& choice, RgbaImage* image);
// The eye textures the fake runtime received last; false without a submit.
bool CaptureHeadsetSubmits(const StereoChoice& choice, RgbaImage* image);

}  // namespace tkjxhost
