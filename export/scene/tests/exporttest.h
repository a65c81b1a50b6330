// Fixture of the scene export tests: the process-wide factory, parameter registry and
// command queue with the core's standard plugins, a small host scene, and every table and
// option of the scene export reset after each test.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "export/scene/exportertables.h"
#include "export/scene/exportrenderer.h"
#include "export/scene/pendingchanges.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "plugins/plainparams.h"
#include "plugins/tests/registrytest.h"

namespace exporttest {

// The session's renderer as the scene export reads it.
class FakeRenderer : public JxExportRenderer {
 public:
  int isDistributedRendering() override { return distributed; }
  int isInProcessRendering() override { return inProcess; }
  int distributed = 0;
  int inProcess = 0;
};

// A host object that counts the render begin and end calls it gets.
class CountingObject : public Object {
 public:
  int RenderBegin(TimeValue t, ULONG flags) override {
    begins++;
    lastTime = t;
    lastFlags = flags;
    return 0;
  }
  int RenderEnd(TimeValue t) override {
    ends++;
    lastTime = t;
    return 0;
  }
  int begins = 0, ends = 0;
  TimeValue lastTime = -1;
  ULONG lastFlags = 99;
};

class ExportTest : public registrytest::RegistryTest {
 protected:
  void TearDown() override {
    endSceneExport();
    for (int i = 0; i < kSceneExportClearStepCount; i++) setSceneExportClearStep(SceneExportClearStep(i), nullptr);
    for (int i = 0; i < kDeferredFillStepCount; i++) setDeferredFillStep(DeferredFillStep(i), nullptr);
    SceneExportState::currentRenderer = nullptr;
    SceneExportState::sceneRoot = nullptr;
    SceneExportState::forProduction = SceneExportState::useProductionSettings = 0;
    // Objects first: deleting them clears the nodes' slots, and the nodes then take their
    // own controllers along.
    for (Object* o : objects_) o->DeleteMe();
    for (INode* n : nodes_) n->DeleteMe();
    registrytest::RegistryTest::TearDown();
  }

  INode* node(const char16_t* name, INode* parent = nullptr) {
    INode* n = new INode();
    n->SetName(name);
    if (parent) parent->AttachChild(n);
    nodes_.push_back(n);
    return n;
  }
  CountingObject* object() {
    CountingObject* o = new CountingObject();
    objects_.push_back(o);
    return o;
  }
  // Keeps o until the test ends (objects go before the nodes that hold them).
  template <class O>
  O* keep(O* o) {
    objects_.push_back(o);
    return o;
  }
  // An editable mesh of one triangle, kept to the end of the test.
  TriObject* triangle() { return keep(newTriangle()); }
  // The same for a holder that takes it along when it goes.
  static TriObject* newTriangle() {
    TriObject* o = new TriObject();
    o->mesh.setNumVerts(3);
    o->mesh.setVert(0, 0, 0, 0);
    o->mesh.setVert(1, 1, 0, 0);
    o->mesh.setVert(2, 0, 1, 0);
    o->mesh.setNumFaces(1);
    o->mesh.faces[0].setVerts(0, 1, 2);
    return o;
  }
  // A node holding a triangle.
  INode* triangleNode(const char16_t* name) {
    INode* n = node(name);
    n->SetObjectRef(triangle());
    return n;
  }
  // A plugin of the standard library with one int parameter.
  TUtils::TeskPlugin* pluginWithInt(const char* name, const char* type, const char* param, int value) {
    TUtils::TeskPlugin* p = make(name, type);
    if (p) p->setParameter(ParamRegistry::add(new TUtils::DefIntParam(param, value, 0)));
    return p;
  }
  std::vector<std::string> queued() const {
    std::vector<std::string> lines;
    for (const TUtils::SceneCommand& c : queue().buffer()) lines.push_back(TUtils::CommandQueue::format(c));
    return lines;
  }

  FakeRenderer renderer;

 private:
  std::vector<INode*> nodes_;
  std::vector<Object*> objects_;
};

// The dump with every node handle replaced by the node's place in nodes, so the text does
// not depend on how many nodes earlier tests made.
inline std::string withNodePlaces(std::string text, const std::vector<INode*>& nodes) {
  std::map<ULONG, int> place;
  for (size_t i = 0; i < nodes.size(); i++) place[nodes[i]->GetHandle()] = int(i);
  std::regex handle("@node_([0-9]+)");
  std::string out;
  std::sregex_iterator it(text.begin(), text.end(), handle), end;
  size_t last = 0;
  for (; it != end; ++it) {
    out += text.substr(last, size_t(it->position()) - last);
    auto found = place.find(ULONG(std::stoul((*it)[1].str())));
    out += found == place.end() ? it->str() : "@node_#" + std::to_string(found->second);
    last = size_t(it->position() + it->length());
  }
  return out + text.substr(last);
}

}  // namespace exporttest
