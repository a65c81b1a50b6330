// The image file name of a run.
#include "host/outputname.h"

#include <sys/stat.h>

#include "host/imagefile.h"

namespace tkjxhost {

namespace {

// Compares device and inode numbers, so a relative path, a symbolic link or a hard link to the
// same file still matches. When either path cannot be read by stat, as with an image not yet
// written, the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string DefaultImageName(const std::string& scenePath) {
  const size_t slash = scenePath.rfind('/');
  std::string base = slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // A dot in first place is no extension: ".json" stays whole and gives ".json.png", while
  // "a.b.json" gives "a.b.png".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  // A path ending in a slash leaves an empty base, and ".." was cut to "." just above; both become
  // "render.png".
  if (base.empty() || base == "." || base == "..") base = "render";
  return base + ".png";
}

bool ChooseOutput(const std::string& option, const std::string& sceneOutput, const std::string& scenePath,
                  OutputChoice& out, std::string* error) {
  if (!option.empty()) {
    out = {option, OutputSource::kCommandLine};
  } else if (!sceneOutput.empty()) {
    out = {sceneOutput, OutputSource::kScene};
    if (!IsImageFileName(sceneOutput)) {
      if (error)
        *error = "the scene's output file \"" + sceneOutput + "\" is not a " + ImageFileExtensions() +
                 " file; name the image with -o IMAGE.png or -o IMAGE.exr";
      return false;
    }
  } else {
    out = {DefaultImageName(scenePath), OutputSource::kDefault};
  }
  // Checked for all three sources, since even the default can collide: a scene called "scene.png"
  // in the current folder yields its own name.
  if (sameFile(out.path, scenePath)) {
    if (error) *error = "the image \"" + out.path + "\" would replace the scene file; name another with -o";
    return false;
  }
  return true;
}

std::string SessionImageName(const std::string& output, int session) {
  const size_t dot = output.rfind('.');
  const size_t slash = output.rfind('/');
  // A dot before the last slash belongs to a folder, so the number goes at the end: "run.1/out"
  // and 2 give "run.1/out.2".
  const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? output.size() : dot;
  return output.substr(0, at) + "." + std::to_string(session) + output.substr(at);
}

}  // namespace tkjxhost
