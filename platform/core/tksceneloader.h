// Reading a tkscene file back into a plugin scene: the text is parsed into frames of plugin
// blocks first (no plugin is made for a file that does not parse), then one frame is made into
// plugins of the scene's plugin manager with parameters that the loaded scene owns.
//
// The form, as the plugin exporter writes it:
//   tkscene 1
//   part "NAME" "FILE"                        (a file of a separate-files export, beside this one)
//   frame F time T interval START END [changes] (times in frames; changes: only what changed
//                                             since the frame before)
//   TYPE "NAME"
//     PARAM: VALUE
//     PARAM@TIME: VALUE                       (a key frame of PARAM at TIME)
//   removed "NAME"                            (in a frame of changes)
//   end frame
// VALUE is KIND ELEMENT, KIND list [ELEMENT, ...], list [VALUE or null, ...], list null or
// none, with the elements of the scene dump (int 5, float 0.5, double 0.25, bool true,
// vector (x y z), color (r g b), acolor (r g b a), matrix ((c0) (c1) (c2)), transform
// ((c0) (c1) (c2)) (offset), string "text" or null, plugin "NAME", plugin "NAME":"OUTPUT",
// plugin null or <not in scene>).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/scenedump.h"
#include "platform/core/tksceneparam.h"

namespace TUtils {

struct TksceneParamText {
  std::string name;
  bool isKey = false;
  double keyTime = 0.0;
  TksceneValue value;
};

struct TkscenePluginText {
  std::string type, name;
  std::vector<TksceneParamText> params;
};

struct TksceneFrameText {
  int frame = 0;
  double time = 0.0, mbStart = 0.0, mbEnd = 0.0;
  bool changes = false;  // holds only what changed since the frame before
  std::vector<TkscenePluginText> plugins;
  std::vector<std::string> removed;
};

struct TksceneDocument {
  struct Part {
    std::string name, file;
  };
  std::vector<Part> parts;
  std::vector<TksceneFrameText> frames;
};

// Limits against damaged files: nesting of lists (as deep as the writer goes), and the size
// of the text.
constexpr int kTksceneMaxListDepth = kMaxListNesting;
constexpr size_t kTksceneMaxFileBytes = size_t(1) << 30;

// Parses the whole text; false with "line N: what" in error (the document then holds what
// came before).
bool parseTkscene(std::string_view text, TksceneDocument& doc, std::string* error);

// A frame of a tkscene made into plugins of a scene; owns the parameters it attached, so it
// must outlive the scene's use of them.
class LoadedTkscene {
 public:
  // Makes the plugins of frame (made with replace, so plugins of an earlier load under the
  // same names are made anew) and their parameters, then points plugin values at the plugins
  // of the scene by name (a name the scene lacks reads as no plugin). False with a message
  // when a type cannot be made; the plugins made before stay in the scene.
  bool build(const TksceneFrameText& frame, PluginManagerUtilsBase& scene, std::string* error);
  int paramCount() const { return static_cast<int>(params_.size()); }

 private:
  std::vector<std::unique_ptr<TksceneParam>> params_;
};

// Reads fileName and parses it (error names the file when it cannot be read), then the parts
// it lists, from its folder: each part's frames join the frames of the same number. A part's
// file is a plain file name (no folder, not "." or ".."); a part that cannot be read, lists
// parts itself or holds a frame the main file lacks fails the read.
bool readTksceneFile(const char* fileName, TksceneDocument& doc, std::string* error);

// Adds the frames of part to those of doc with the same number; false with a message when doc
// lacks one of them or their kinds (whole or changes) differ.
bool joinTksceneParts(TksceneDocument& doc, TksceneDocument&& part, std::string* error);

// The frame of doc with that number; the first frame for frame < 0; null when there is none.
const TksceneFrameText* findTksceneFrame(const TksceneDocument& doc, int frame);

// The whole scene of the frame of doc with that number (the first for frame < 0): a frame of
// changes applied over the whole frame before it and the changes between. False when there is
// no such frame, or no whole frame before a frame of changes.
bool resolveTksceneFrame(const TksceneDocument& doc, int frame, TksceneFrameText& out);

}  // namespace TUtils
