// Loading scene descriptions (JSON files) into the host: time, render settings, environment, a
// library of maps, materials and objects by class with their block values, nodes with their
// hierarchy, objects, materials and properties, renderers and render elements, and timed edits.
// A file is read and checked whole, and built into a staging set that is handed to the host only
// at the end: a file with an error leaves the host as it was, and the message names the file, the
// JSON path and what was expected there.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/scenejson.h"

namespace scenedesc {

struct LoadOptions {
  // Where nodes without a parent go; null: the host's scene root.
  INode* parent = nullptr;
  // Tell the host's listeners a file was opened (NOTIFY_FILE_POST_OPEN), as opening a scene does.
  bool announce = true;
  // Objects the caller hands over, usable by name wherever the file names a library entry. The
  // scene holds them as its own from then on (a failed load releases them).
  std::map<std::string, ReferenceTarget*> externals;
};

// Null on failure, with the message in *error.
std::unique_ptr<Scene> LoadSceneFile(const std::string& path, std::string* error, const LoadOptions& options = {});
std::unique_ptr<Scene> LoadSceneText(const std::string& text, const std::string& name, std::string* error,
                                     const LoadOptions& options = {});
std::unique_ptr<Scene> LoadSceneJson(const Json& doc, const std::string& name, std::string* error,
                                     const LoadOptions& options = {});

// Parses JSON text; on failure the message gives the line and column ("name: line 3, column 7: ...").
bool ParseJsonText(const std::string& text, const std::string& name, Json& out, std::string* error);
// Reads a whole file (at most limit bytes).
bool ReadTextFile(const std::string& path, std::string& out, std::string* error, size_t limit = size_t(1) << 30);

}  // namespace scenedesc
