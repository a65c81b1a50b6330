// Timed edits of a loaded scene: what a user does while a render session runs. Each edit has a
// time in seconds from the start of the script ("at") and one operation: "move" a node, "set"
// values (of a node, a material, a map, a library object, a renderer, a render element or the
// render settings), "add" a node, "delete" a node, move the time slider ("time"), or run a
// plug-in's "action" by its button or menu text, as the user picks it in a menu. Edits run in
// time order (edits at the same time in file order) and the host tells its listeners as it does
// for a user's change: reference messages from the changed objects, node events, and the
// notifications of created nodes, render and user properties and light links.
#pragma once

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/scenedesc/scenejson.h"

namespace scenedesc {

class Scene;

class EditScript {
 public:
  explicit EditScript(Scene& scene) : scene_(scene) {}

  // Reads and checks edits (an array) against the names of the scene as it will be when each edit
  // runs (earlier edits may add, rename or delete nodes). nodeNames: the scene's node names;
  // isNamed: whether a library entry of that name exists. Throws SceneError.
  void Read(const Cursor& edits, const std::string& file, const std::set<std::string>& nodeNames,
            const std::function<bool(const std::string&)>& isNamed);
  // An edits file: {"edits": [...]} or a bare array.
  bool LoadFile(const std::string& path, std::string* error);
  bool LoadJson(const Json& doc, const std::string& name, std::string* error);

  size_t Count() const { return order_.size(); }
  size_t Applied() const { return next_; }
  bool Done() const { return next_ >= order_.size(); }
  // Seconds of the next edit to run (infinity when all ran).
  double NextTime() const { return Done() ? std::numeric_limits<double>::infinity() : times_[order_[next_]]; }
  // Edits not run yet that are due after seconds, and the time of the last edit (0 without any).
  size_t CountAfter(double seconds) const {
    size_t n = 0;
    for (size_t i = next_; i < order_.size(); i++) n += times_[order_[i]] > seconds ? 1 : 0;
    return n;
  }
  double LastTime() const { return order_.empty() ? 0.0 : times_[order_.back()]; }

  // Runs the next edit. A failing edit changes nothing; the script moves past it and the message
  // (file, JSON path, what was expected) goes to *error.
  bool ApplyNext(std::string* error);
  // Runs every edit due at seconds, in order; the number run. Stops at the first failure.
  int ApplyDue(double seconds, std::string* error);
  int ApplyAll(std::string* error) { return ApplyDue(std::numeric_limits<double>::infinity(), error); }

 private:
  void Apply(const Cursor& edit);
  Scene& scene_;
  std::string file_;
  std::string base_;
  Json doc_;
  std::vector<size_t> order_;
  std::vector<double> times_;
  size_t next_ = 0;
};

}  // namespace scenedesc
