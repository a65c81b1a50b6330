// A renderer of the host that renders nothing: every operation a renderer must have answers
// success and does nothing. Doubles derive from it and add what their test watches.
#pragma once

#include "platform/maxsdk/render.h"

namespace testsupport {

class NullRenderer : public Renderer {
 public:
  int Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int, RendProgressCallback*) override {
    return 1;
  }
  int Render(TimeValue, Bitmap*, FrameRendParams&, HWND, RendProgressCallback*, ViewParams*) override { return 1; }
  void Close(HWND, RendProgressCallback*) override {}
  RendParamDlg* CreateParamDialog(IRendParams*, BOOL) override { return nullptr; }
  void ResetParams() override {}
};

}  // namespace testsupport
