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
         "                [--quiet] [--verbose]\n"
         "Loads the production renderer and Tesk Jx plug-ins, fills the host from the scene file,\n"
         "renders it in an ActiveShade session while the edit script runs, and writes the final\n"
         "image.\n";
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
  if (!o.output.empty() && !IsImageFileName(o.output))
    return fail("the image must be a .png or .exr file: " + o.output);
  return true;
}

}  // namespace tkjxhost
