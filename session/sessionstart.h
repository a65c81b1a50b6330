// Start and end of a render session: the environment the session reads, the frame buffer
// the session owns, and the texts it reports. The steps themselves are TeskJxMax members
// (beginSession, _beginSession, endSession, readDRSettings, useTFB, releaseSessionPlugins).
#pragma once

#include <string>

#include "platform/win32/win32types.h"

namespace TUtils {
class TeskTFB;
}

// Base names of the install-path variables; the platform tag follows after "_".
constexpr const char* kPluginsPathVariable = "TESK30_JX_FOR_3DSMAX2013_PLUGINS";
constexpr const char* kMainPathVariable = "TESK30_JX_FOR_3DSMAX2013_MAIN";
constexpr const char* kPlatformTag = "x64";

constexpr int kDefaultDRPort = 20206;
constexpr int kDefaultDRBroadcastPort = 20203;

// The action table the session activates.
constexpr unsigned int kSessionActionTableId = 0x16090901u;

// The session's texts.
constexpr const char* kInitErrorFormat = "Error during Tesk Jx initialization in stage %d!";
constexpr const char* kUnrecoverableErrorText =
    "Unrecoverable error happened during the last Tesk Jx session. Restart 3ds Max to continue using Tesk Jx.";
constexpr const char16_t* kAutoStartRefusedText = u"Auto-start on file load not supported by Tesk Jx.\n";
constexpr const char* kMissingVariableFormat = "Could not read Tesk environment variable \"%s\". Please re-install.\n";
constexpr const char* kEndCountsFormat = "%i error(s), %i warning(s)";
constexpr const char* kEndRuleText = "================================";

// The install path base + "_x64" into out (at most outSize - 1 characters). False, with the
// re-install line on the debug output, when the variable is missing or too long.
bool readInstallPath(const char* base, char* out, int outSize);
// An integer variable read with "%i"; dflt when it is unset or holds no number.
int readEnvInt(const char* name, int dflt);
// A port variable: its value when it is a number 1..65535, else dflt.
int readEnvPort(const char* name, int dflt);

// "<what> (done in %.2f s)" with the seconds since startTick, as wide text.
std::u16string doneText(const char* what, DWORD startTick);

// A parameter block of the production renderer the session reads its global settings from
// (the host's, or the interactive renderer's hidden one); null without it.
class IParamBlock2;
IParamBlock2* productionSettingsBlock(short blockId);

// The frame-buffer window the session made at its start (stage 5), null outside a session.
TUtils::TeskTFB* sessionFrameBuffer();

// Steps of EndSession that ran in the last end, in order, for tests: "stopRenderThread",
// "unregisterSceneCallbacks", "doneClient", "deleteImageWriter", "deleteFrameBuffer",
// "releaseSessionPlugins", "restoreWindow", "common".
const char* const* lastEndSteps(int* count);

// Throws from the start step of that stage (1 to 10; 0 for none), once, so that tests can
// follow how a failed start is unwound.
void injectStartFailure(int stage);
// Throws from the guarded end step of that name, once.
void injectEndFailure(const char* step);
