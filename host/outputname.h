// Where tkjxhost writes its image: the -o option, else the scene's render output file, else a
// name made from the scene file's in the current folder.
#pragma once

#include <string>

namespace tkjxhost {

enum class OutputSource { kCommandLine, kScene, kDefault };

struct OutputChoice {
  std::string path;
  OutputSource source = OutputSource::kDefault;
};

// sceneOutput is the scene's render output file (empty when it names none). false with a
// message when the chosen name is not a .png or .exr file, or would be the scene file itself.
bool ChooseOutput(const std::string& option, const std::string& sceneOutput, const std::string& scenePath,
                  OutputChoice& out, std::string* error);

// The default image name of a scene: its file name with ".png" in place of its extension
// (scenes/simple.json gives simple.png).
std::string DefaultImageName(const std::string& scenePath);

// out.png and 2 give out.2.png.
std::string SessionImageName(const std::string& output, int session);

}  // namespace tkjxhost
