// Test fixture of the renderer object: the host with the production plug-in loaded through
// its entry points and this plug-in's entry points registered as a library of the process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/win32/window.h"
#include "session/pluginentry.h"
#include "session/teskjxmax.h"

// A hidden popup window of a class of its own (registered on first use) that handles its
// messages with proc; the renderer's owner window in tests.
inline HWND createTestWindow(const char16_t* className, WNDPROC proc, int width = 10, int height = 10) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, className, u"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

class TeskJxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MaxHost::reset();
    std::string error;
    ASSERT_GE(productionPluginIndex(&error), 0) << error;
    const DllEntryPoints entry{teskjx::DllMain,      teskjx::LibDescription, teskjx::LibNumberClasses,
                               teskjx::LibClassDesc, teskjx::LibVersion,     teskjx::LibInitialize,
                               teskjx::LibShutdown};
    ownIndex_ = TheDllDir().AddDll(u"teskjx2013.dlr", reinterpret_cast<HINSTANCE>(&ownIndex_), entry, &error);
    ASSERT_GE(ownIndex_, 0) << error;
  }
  void TearDown() override {
    if (ownIndex_ >= 0) TheDllDir().UnloadDll(ownIndex_);
    MaxHost::reset();
  }
  // The production plug-in, loaded once for the program (other suites use its objects).
  static int productionPluginIndex(std::string* error) {
    static int index = TheDllDir().LoadDll(TK_PRODRENDER_PATH, error);
    return index;
  }
  // A renderer made by the host through the class directory (deleted the host's way).
  static TeskJxMax* createRenderer() {
    return static_cast<TeskJxMax*>(static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, TESKJX_CLASS_ID)));
  }

  // A node of object at position at (named when name is given), a child of the scene's root.
  static INode* placeNode(Object* object, const Point3& at, const MCHAR* name = nullptr) {
    INode* n = new INode();
    if (name) n->SetName(name);
    n->SetObjectRef(object);
    Matrix3 tm(1);
    tm.SetTrans(at);
    n->SetNodeTM(0, tm);
    GetCOREInterface()->GetRootNode()->AttachChild(n);
    return n;
  }

  int ownIndex_ = -1;
};
