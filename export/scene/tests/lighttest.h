// Fixture of the light tests: host lights and their nodes, deleted after each test.
#pragma once

#include <vector>

#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"

namespace lighttest {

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
