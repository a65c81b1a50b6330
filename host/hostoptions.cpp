// Command-line parsing of tkjxhost: one table of options, each with its argument, its default
// and what it does; the parser and the usage text both read it.
#include "host/hostoptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/imagefile.h"
#include "host/stereooption.h"
#include "platform/scenedesc/scenebuild.h"

#ifndef TKJXHOST_VERSION
// Used when the build does not define the version itself. A build that does must give a quoted
// string, since HostVersion joins it to its neighbours as adjacent literals.
#define TKJXHOST_VERSION "0.1"
#endif

namespace tkjxhost {

namespace {

constexpr int kMaxRenderSide = 32768;

// Takes the text only when strtod consumes all of it, so "20s" and "" fail while "2e1" gives 20.
// out is written on success alone, which lets the option rows pass a HostOptions field directly
// and keep its earlier value on a bad argument.
bool readNumber(const char* text, double min, double max, double& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtod sets errno when a number is out of range but does not clear it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  double v = std::strtod(text, &end);
  // Written as a negated range test so that "nan", for which both comparisons are false, is
  // refused too.
  if (errno || *end || !(v >= min && v <= max)) return false;
  out = v;
  return true;
}

// Reads through a double and refuses a fraction: "3.5" becomes 3 after the cast and differs from
// 3.5, while "1e3" passes as 1000. The range is checked first because casting a double beyond long
// long is undefined; the callers' limits lie well inside it.
bool readWhole(const char* text, double min, double max, long long& out) {
  double v = 0;
  if (!readNumber(text, min, max, v) || v != double((long long)v)) return false;
  out = (long long)v;
  return true;
}

// "WIDTHxHEIGHT" within the limits of a scene file's render size.
bool readSize(const char* text, int& width, int& height) {
  if (!text) return false;
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  long long w = 0, h = 0;
  // Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" fails because readNumber
  // finds text left after 480. The width is copied into a string of its own because it has to end
  // at the x.
  if (!readWhole(std::string(text, x).c_str(), 1, kMaxRenderSide, w) || !readWhole(x + 1, 1, kMaxRenderSide, h))
    return false;
  // Each side can pass alone and the pair still be too large: 32768x32768 is 1073741824 pixels.
  // width and height are set after this last check, so a refused size changes neither.
  if (w * h > scenedesc::kMaxRenderPixels) return false;
  width = int(w);
  height = int(h);
  return true;
}

// One option: its names, its argument (null for a switch), its default as the usage shows it,
// what it does, and how it takes its argument (an error message, empty when it took it).
struct OptionRow {
  const char* names;     // "-o, --output"
  const char* argument;  // "IMAGE" or null
  const char* defaultText;
  const char* help;
  // Null marks a row that ends parsing with a HostAction instead of setting an option. Otherwise
  // value is null exactly when argument is null. The rows' lambdas capture nothing, which is what
  // lets them convert to this plain pointer.
  std::string (*take)(HostOptions& o, const char* value);
};

// Built on the first call and kept for the program's life, so ParseHostOptions can hold a pointer
// to a row. A switch has a null argument; a row that also has a null take needs a branch of its
// own in ParseHostOptions, which otherwise answers it with the help.
const std::vector<OptionRow>& optionTable() {
  static const std::vector<OptionRow> rows = {
      {"-o, --output", "IMAGE", "the scene's render.outputFile, else SCENE.png in the current folder",
       "the final image in any format of the image writer by its extension: .png, .tif, .jpg and the other 8-bit "
       "formats sRGB-encoded, .exr (half float, linear, values above 1 kept), .tkimg",
       [](HostOptions& o, const char* v) -> std::string {
         if (!IsImageFileName(v)) return std::string("the image must be a ") + ImageFileExtensions() + " file: " + v;
         o.output = v;
         return "";
       }},
      {"--passes", "N", "the scene's paths per pixel (10000 unless its renderer sets them)",
       "paths per pixel the engine renders before the image is complete",
       [](HostOptions& o, const char* v) -> std::string {
         long long n = 0;
         // The upper limit of 1e9 keeps n within an int, and 0 is refused because passes == 0
         // means the scene's own value.
         if (!readWhole(v, 1, 1e9, n)) return "--passes needs a whole number above 0";
         o.passes = int(n);
         return "";
       }},
      {"--time", "SECONDS", "20", "the longest a session renders; the image shown then is the one written",
       [](HostOptions& o, const char* v) -> std::string {
         if (!readNumber(v, 0.01, 86400, o.seconds)) return "--time needs seconds between 0.01 and 86400";
         return "";
       }},
      {"--size", "WxH", "the scene's render size",
       "the render size in pixels, e.g. 640x480 (at most 8192 x 8192 pixels)",
       [](HostOptions& o, const char* v) -> std::string {
         if (!readSize(v, o.width, o.height))
           return "--size needs WIDTHxHEIGHT, each from 1 to 32768 and at most 67108864 pixels in all";
         return "";
       }},
      {"--frame", "N", "the scene's current frame", "renders the scene at frame N",
       [](HostOptions& o, const char* v) -> std::string {
         long long n = 0;
         if (!readWhole(v, -1e6, 1e6, n)) return "--frame needs a whole frame number from -1000000 to 1000000";
         o.frame = int(n);
         // A flag is needed because 0 and negative numbers are valid frames, so no value of frame
         // could mean "not given".
         o.frameGiven = true;
         return "";
       }},
      {"--camera", "NAME", "the scene's first camera", "looks through the camera node of that name",
       [](HostOptions& o, const char* v) -> std::string {
         // An empty camera in HostOptions means the scene's first one, so an empty name is refused
         // rather than quietly taken as that default.
         if (!*v) return "--camera needs a camera node's name";
         o.camera = v;
         return "";
       }},
      {"--threads", "N", "the renderer's choice (one less than the processors)", "render threads of the engine",
       [](HostOptions& o, const char* v) -> std::string {
         long long n = 0;
         if (!readWhole(v, 1, 1024, n)) return "--threads needs a number from 1 to 1024";
         o.threads = int(n);
         return "";
       }},
      {"--save-every", "SECONDS", "none: the image is written at the end",
       "also writes the image so far every SECONDS while the session renders",
       [](HostOptions& o, const char* v) -> std::string {
         if (!readNumber(v, 0.1, 86400, o.saveEvery)) return "--save-every needs seconds between 0.1 and 86400";
         return "";
       }},
      {"--edits", "FILE", "the scene's own \"edits\"", "an edit script played while the session renders",
       [](HostOptions& o, const char* v) -> std::string {
         // Stored unchecked: RunHost tests that the file can be read, and ParseHostOptions refuses
         // it next to --random-edits once all arguments are read.
         o.edits = v;
         return "";
       }},
      {"--random-edits", "N", "none", "plays a seeded script of N edits of every kind instead of --edits",
       [](HostOptions& o, const char* v) -> std::string {
         long long n = 0;
         if (!readWhole(v, 1, 1e6, n)) return "--random-edits needs a number from 1 to 1000000";
         o.randomEdits = int(n);
         return "";
       }},
      {"--seed", "N", "1", "the seed of --random-edits",
       [](HostOptions& o, const char* v) -> std::string {
         long long n = 0;
         // The limit is the largest 32-bit unsigned value, which a double holds exactly, so the
         // cast below loses nothing.
         if (!readWhole(v, 0, 4294967295.0, n)) return "--seed needs a whole number from 0 to 4294967295";
         o.seed = unsigned(n);
         return "";
       }},
      {"--edit-time", "SECONDS", "3", "--random-edits are spread over this time",
       [](HostOptions& o, const char* v) -> std::string {
         if (!readNumber(v, 0, 86400, o.editSeconds)) return "--edit-time needs seconds from 0 to 86400";
         return "";
       }},
      {"--save-edits", "FILE", "nowhere", "writes the --random-edits script, to play it again with --edits",
       [](HostOptions& o, const char* v) -> std::string {
         o.saveEdits = v;
         return "";
       }},
      {"--sessions", "N", "1",
       "sessions run one after the other; the second renders the edited scene afresh, and only the last "
       "session's image is kept (unless --session-images)",
       [](HostOptions& o, const char* v) -> std::string {
         long long n = 0;
         if (!readWhole(v, 1, 100, n)) return "--sessions needs a number from 1 to 100";
         o.sessions = int(n);
         return "";
       }},
      {"--session-images", nullptr, "off", "writes every session's image, numbered before the extension (out.1.png)",
       [](HostOptions& o, const char*) -> std::string {
         o.sessionImages = true;
         return "";
       }},
      {"--list-actions", nullptr, "off", "prints the plug-ins' action tables and ends (no scene needed)",
       [](HostOptions& o, const char*) -> std::string {
         o.actions.list = true;
         return "";
       }},
      {"--action", "NAME[@SECONDS]", "none",
       "runs the action of that button or menu text at SECONDS of the session (0 when not given), as a "
       "user picks it in a menu; may be given more than once",
       [](HostOptions& o, const char* v) -> std::string {
         ScheduledAction s;
         const std::string message = ParseScheduledAction(v, s);
         // Each --action adds an entry, where a value option such as --time given twice overwrites
         // the earlier value. A text that does not parse is not added, and its message ends the
         // parsing.
         if (message.empty()) o.actions.actions.push_back(s);
         return message;
       }},
      {"--servers", "FILE", "none",
       "renders with distributed rendering and the server list FILE (teskjx_dr.cfg form) in the host's plug-in "
       "configuration folder",
       [](HostOptions& o, const char* v) -> std::string {
         if (!*v) return "--servers needs a server list file";
         o.actions.servers = v;
         return "";
       }},
      {"--plugin-dir", "DIR", "the build's", "where tkrender2013.dlr and teskjx2013.dlr are",
       [](HostOptions& o, const char* v) -> std::string {
         o.pluginDir = v;
         return "";
       }},
      {"--core-plugins", "DIR", "the build's teskplugins", "where the renderer core's plugin libraries are",
       [](HostOptions& o, const char* v) -> std::string {
         o.corePluginDir = v;
         return "";
       }},
      {"--stereo", "MODE", "off",
       "renders in stereo and writes what the stereo display shows, or in the headset modes the eye textures "
       "the headset runtime received; modes: side-by-side, over-under, interlaced, checkered, anaglyph, "
       "anaglyph-green, duplicate, openvr, openvr-mono, oculus, oculus-mono",
       [](HostOptions& o, const char* v) -> std::string {
         // Parsed with a null result just to check the name; RunHost parses the stored text again
         // to get the choice itself.
         if (!ParseStereoMode(v, nullptr)) return std::string("--stereo needs a mode: ") + StereoModeNames();
         o.stereo = v;
         return "";
       }},
      {"--production", nullptr, "off",
       "renders the frames of --frames through the production calls, one image each, numbered before the "
       "extension (out0000.exr, out0001.exr, ...), with motion blur where the scene asks for it",
       [](HostOptions& o, const char*) -> std::string {
         o.production = true;
         return "";
       }},
      {"--frames", "A-B", "0-0", "the frames of --production",
       [](HostOptions& o, const char* v) -> std::string {
         int first = 0, last = 0, used = 0;
         // Both numbers must be read and nothing may follow them. %n stores the characters
         // consumed without counting as a conversion: "0-10" returns 2 with used at 4, where the
         // terminating null stands. used is looked at only after the count of 2, so it has been
         // set by then. "5-3" fails because last is below first.
         if (std::sscanf(v, "%d-%d%n", &first, &last, &used) != 2 || v[used] || first < 0 || last < first ||
             last > 100000)
           return "--frames needs a range A-B of frames from 0 to 100000";
         o.firstFrame = first;
         o.lastFrame = last;
         return "";
       }},
      {"--exr-layout", "LAYOUT", "single",
       "how an .exr output holds the image and the render channels the scene's render elements ask for: single "
       "(one scanline part), multipart (one part per channel), tiled (64 x 64 tiles, one per bucket) or "
       "perchannel (the image, and each channel in a file of its own named after it: out.Depth.exr)",
       [](HostOptions& o, const char* v) -> std::string {
         if (!ParseExrLayout(v, nullptr)) return "--exr-layout needs single, multipart, tiled or perchannel";
         o.exrLayout = v;
         return "";
       }},
      {"--tkscene", "FILE", "none", "writes the translated scene as a tkscene file without rendering, and ends",
       [](HostOptions& o, const char* v) -> std::string {
         // An empty tkscene means no export, so an empty name is refused.
         if (!*v) return "--tkscene needs a file name";
         o.tkscene = v;
         return "";
       }},
      {"--overlays", nullptr, "off",
       "keeps the renderer's message log and statistics over the image, as the ActiveShade window shows them; "
       "without it the host sets the renderer's message delay to 0 and its statistics off, so that the image "
       "written is the render alone (the log still goes to the terminal)",
       [](HostOptions& o, const char*) -> std::string {
         o.overlays = true;
         return "";
       }},
      {"--quiet", nullptr, "off", "no progress bar, and edits not listed one by one when there are many",
       [](HostOptions& o, const char*) -> std::string {
         o.quiet = true;
         return "";
       }},
      {"--verbose", nullptr, "off", "the debug log, timings and the host's registrations of each session",
       [](HostOptions& o, const char*) -> std::string {
         o.verbose = true;
         return "";
       }},
      {"--classes", nullptr, nullptr,
       "prints the classes a scene file takes with their parameters, types and defaults, and ends", nullptr},
      {"--version", nullptr, nullptr, "prints the version and ends", nullptr},
      {"-h, --help", nullptr, nullptr, "prints this text and ends", nullptr},
  };
  return rows;
}

// Whether arg is one of the row's names.
bool named(const OptionRow& row, const char* arg) {
  const std::string names = row.names;
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find(", ", at);
    if (end == std::string::npos) end = names.size();
    if (names.compare(at, end - at, arg) == 0 && std::strlen(arg) == end - at) return true;
    at = end + 2;
  }
  return false;
}

}  // namespace

const char* HostVersion() { return "tkjxhost " TKJXHOST_VERSION " (the 3ds Max 2013 stand-in host of Tesk Jx)\n"; }

std::string HostUsage() {
  std::string text =
      "usage: tkjxhost SCENE.json [options]\n"
      "Loads the production renderer and Tesk Jx plug-ins, fills the host from the scene file,\n"
      "renders it in an ActiveShade session while the edit script runs, and writes the final\n"
      "image: the one the engine completes after the last edit, or the one shown when the time\n"
      "is up or the run is interrupted (Ctrl-C or SIGTERM; a second one ends at once).\n\n"
      "options:\n";
  // Each row gives a line with its names and argument and a deeper indented one below, such as
  // "--seed N" and then "the seed of --random-edits (default: 1)". A row without a default text
  // leaves the brackets out.
  for (const OptionRow& row : optionTable()) {
    std::string head = std::string("  ") + row.names + (row.argument ? std::string(" ") + row.argument : "");
    text += head + "\n      " + row.help;
    if (row.defaultText) text += std::string(" (default: ") + row.defaultText + ")";
    text += "\n";
  }
  return text;
}

// Goes through the arguments once, letting each matched row store its value in o. The first error
// stops it, so after false o may hold the options read up to there. error and action may be null.
// Checks that involve several options come after the loop, so the order of the arguments does not
// matter to them.
bool ParseHostOptions(int argc, char** argv, HostOptions& o, std::string* error, HostAction* action) {
  if (action) *action = HostAction::kRun;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const OptionRow* row = nullptr;
    for (const OptionRow& r : optionTable())
      if (named(r, a)) row = &r;
    if (row && !row->take) {
      // Returns at once: later arguments are not read and the checks after the loop are skipped,
      // so "--help" needs no scene file. A mistake before it on the command line still fails.
      if (action)
        *action = std::strcmp(a, "--version") == 0   ? HostAction::kVersion
                  : std::strcmp(a, "--classes") == 0 ? HostAction::kClasses
                                                     : HostAction::kHelp;
      return true;
    }
    if (row) {
      const char* value = nullptr;
      if (row->argument) {
        if (i + 1 >= argc) return fail(std::string(a) + " needs " + row->argument);
        // The next argument is the value even if it begins with a dash, which is what lets
        // "--frame -5" work. Advancing i keeps the loop from reading it again as an option.
        value = argv[++i];
      }
      const std::string message = row->take(o, value);
      if (!message.empty()) return fail(message);
    } else if (a[0] == '-' && a[1]) {
      return fail(std::string("unknown option ") + a);
    } else if (o.scene.empty()) {
      o.scene = a;
    } else {
      return fail(std::string("more than one scene file: ") + a);
    }
  }
  // Listing the actions needs the plug-ins only.
  if (o.scene.empty() && !o.actions.list) return fail("no scene file given");
  if (o.randomEdits > 0 && !o.edits.empty()) return fail("--edits and --random-edits cannot be given together");
  // --random-edits takes at least 1, so a count of 0 means it was not given and there is no script
  // to write.
  if (!o.saveEdits.empty() && o.randomEdits == 0) return fail("--save-edits needs --random-edits");
  return true;
}

}  // namespace tkjxhost
