// Command-line parsing of tkjxhost.
#include "host/hostoptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/imagefile.h"

namespace tkjxhost {

namespace {

bool readNumber(const char* text, double min, double max, double& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno || *end || !(v >= min && v <= max)) return false;
  out = v;
  return true;
}

}  // namespace

const char* HostUsage() {
  return "usage: tkjxhost SCENE.json [-o IMAGE.png|IMAGE.exr] [--passes N] [--time SECONDS]\n"
         "                [--edits FILE] [--sessions N] [--plugin-dir DIR] [--core-plugins DIR]\n"
         "                [--random-edits N [--seed N] [--edit-time SECONDS] [--save-edits FILE]]\n"
         "                [--session-images] [--quiet] [--verbose]\n"
         "Loads the production renderer and Tesk Jx plug-ins, fills the host from the scene file,\n"
         "renders it in an ActiveShade session while the edit script runs, and writes the final\n"
         "image: the one the engine completes after the last edit (or the last one shown when the\n"
         "time is up). --random-edits plays a seeded script of every kind of edit instead of\n"
         "--edits, spread over --edit-time seconds (3); --save-edits writes it. A second session\n"
         "(--sessions 2) renders the edited scene afresh; --session-images writes every session's\n"
         "image, numbered before the extension (out.1.png, out.2.png).\n";
}

bool ParseHostOptions(int argc, char** argv, HostOptions& o, std::string* error, bool* help) {
  if (help) *help = false;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      if (help) *help = true;
      return true;
    } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output")) {
      const char* v = value(a);
      if (!v) return fail(std::string(a) + " needs an image file name");
      o.output = v;
    } else if (!std::strcmp(a, "--edits")) {
      const char* v = value(a);
      if (!v) return fail("--edits needs a file name");
      o.edits = v;
    } else if (!std::strcmp(a, "--plugin-dir")) {
      const char* v = value(a);
      if (!v) return fail("--plugin-dir needs a folder");
      o.pluginDir = v;
    } else if (!std::strcmp(a, "--core-plugins")) {
      const char* v = value(a);
      if (!v) return fail("--core-plugins needs a folder");
      o.corePluginDir = v;
    } else if (!std::strcmp(a, "--passes")) {
      double n = 0;
      if (!readNumber(value(a), 1, 1e9, n) || n != double(int(n))) return fail("--passes needs a whole number above 0");
      o.passes = int(n);
    } else if (!std::strcmp(a, "--time")) {
      if (!readNumber(value(a), 0.01, 86400, o.seconds)) return fail("--time needs seconds between 0.01 and 86400");
    } else if (!std::strcmp(a, "--sessions")) {
      double n = 0;
      if (!readNumber(value(a), 1, 100, n) || n != double(int(n)))
        return fail("--sessions needs a number from 1 to 100");
      o.sessions = int(n);
    } else if (!std::strcmp(a, "--random-edits")) {
      double n = 0;
      if (!readNumber(value(a), 1, 1e6, n) || n != double(int(n)))
        return fail("--random-edits needs a number from 1 to 1000000");
      o.randomEdits = int(n);
    } else if (!std::strcmp(a, "--seed")) {
      double n = 0;
      if (!readNumber(value(a), 0, 4294967295.0, n) || n != double(unsigned(n)))
        return fail("--seed needs a whole number from 0 to 4294967295");
      o.seed = unsigned(n);
    } else if (!std::strcmp(a, "--edit-time")) {
      if (!readNumber(value(a), 0, 86400, o.editSeconds)) return fail("--edit-time needs seconds from 0 to 86400");
    } else if (!std::strcmp(a, "--save-edits")) {
      const char* v = value(a);
      if (!v) return fail("--save-edits needs a file name");
      o.saveEdits = v;
    } else if (!std::strcmp(a, "--session-images")) {
      o.sessionImages = true;
    } else if (!std::strcmp(a, "--quiet")) {
      o.quiet = true;
    } else if (!std::strcmp(a, "--verbose")) {
      o.verbose = true;
    } else if (a[0] == '-' && a[1]) {
      return fail(std::string("unknown option ") + a);
    } else if (o.scene.empty()) {
      o.scene = a;
    } else {
      return fail(std::string("more than one scene file: ") + a);
    }
  }
  if (o.scene.empty()) return fail("no scene file given");
  if (o.randomEdits > 0 && !o.edits.empty()) return fail("--edits and --random-edits cannot be given together");
  if (!o.saveEdits.empty() && o.randomEdits == 0) return fail("--save-edits needs --random-edits");
  if (!o.output.empty() && !IsImageFileName(o.output))
    return fail("the image must be a .png or .exr file: " + o.output);
  return true;
}

}  // namespace tkjxhost
