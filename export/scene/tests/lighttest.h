// Fixture of the light tests: host lights and their nodes, deleted after each test.
#pragma once

#include <vector>

#include "export/scene/light_own.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"

namespace lighttest {

// The writers of the renderer's own lights installed for a test's length; the table is
// process-wide and the other tests expect it as the plug-in's start leaves it in them.
class OwnLightWriters {
 public:
  OwnLightWriters() {
    for (int i = 0; i < kLightPluginKindCount; i++) saved_[i] = LightTranslators::writers[i];
    installOwnLightWriters();
  }
  ~OwnLightWriters() {
    for (int i = 0; i < kLightPluginKindCount; i++) LightTranslators::writers[i] = saved_[i];
  }
  OwnLightWriters(const OwnLightWriters&) = delete;
  OwnLightWriters& operator=(const OwnLightWriters&) = delete;

 private:
  LightParamWriter saved_[kLightPluginKindCount];
};

class LightNodeTest : public exporttest::ExportTest {
 protected:
  void TearDown() override {
    for (ReferenceTarget* o : owned_) o->DeleteMe();
    owned_.clear();
    exporttest::ExportTest::TearDown();
  }
  template <class T>
  T* own(T* object) {
    owned_.push_back(object);
    return object;
  }
  HostLight* standardLight(ULONG classA) { return own(new HostLight(classA, u"Light")); }
  // A node holding light at pos.
  INode* lightNode(const char16_t* name, Object* light, const Point3& pos) {
    INode* n = node(name);
    n->SetObjectRef(light);
    Matrix3 tm(1);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
  }

 private:
  std::vector<ReferenceTarget*> owned_;
};

}  // namespace lighttest
