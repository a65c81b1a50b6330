// Production frames and tkscene export of the main job.
#include "host/hostproduction.h"

#include <cstdio>

#include "host/hostoptions.h"
#include "host/imagefile.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/render.h"

namespace tkjxhost {

std::string frameImageName(const std::string& output, int frame) {
  const size_t dot = output.rfind('.');
  const size_t slash = output.rfind('/');
  // A dot before the last slash belongs to a folder, so "a.b/out" counts as having no extension
  // and frame 3 gives "a.b/out0003".
  const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? output.size() : dot;
  char number[16];
  // Pads to four digits but does not cut longer numbers: frame 100000 of out.exr gives
  // out100000.exr.
  std::snprintf(number, sizeof number, "%04d", frame);
  return output.substr(0, at) + number + output.substr(at);
}

int RunProductionFrames(const HostOptions& o, Renderer* renderer, const std::string& output) {
  Interface* ip = GetCOREInterface();
  ip->AssignRenderer(RS_Production, renderer);
  RendParams rp;
  rp.width = ip->GetRendWidth();
  rp.height = ip->GetRendHeight();
  rp.firstFrame = o.firstFrame * GetTicksPerFrame();
  BitmapInfo bi;
  // WORD holds 16 bits; the largest side --size accepts, 32768, still fits.
  bi.SetWidth(static_cast<WORD>(rp.width));
  bi.SetHeight(static_cast<WORD>(rp.height));
  bi.SetType(BMM_FLOAT_RGBA_32);
  Bitmap* bitmap = TheManager->Create(&bi);
  if (!bitmap) {
    std::fprintf(stderr, "tkjxhost: no bitmap of %dx%d\n", rp.width, rp.height);
    return 1;
  }
  std::printf("Production: frames %d-%d at %dx%d\n", o.firstFrame, o.lastFrame, rp.width, rp.height);
  int status = 0;
  // A failed Open does not return here: status 1 keeps the loop from running, and control goes on
  // to Close and DeleteThis, the one way out once the bitmap exists.
  if (!renderer->Open(ip->GetRootNode(), nullptr, nullptr, rp, ip->GetMAXHWnd())) {
    std::fprintf(stderr, "tkjxhost: the production render did not start\n");
    status = 1;
  }
  FrameRendParams frp;
  for (int f = o.firstFrame; status == 0 && f <= o.lastFrame; f++) {
    if (!renderer->Render(f * GetTicksPerFrame(), bitmap, frp, ip->GetMAXHWnd())) {
      std::fprintf(stderr, "tkjxhost: frame %d was not rendered\n", f);
      status = 1;
      break;
    }
    if (!output.empty()) {
      const std::string name = frameImageName(output, f);
      std::string error;
      // One bitmap serves all the frames, so each image has to be written before the next Render
      // call draws over it.
      if (!WriteImage(name, ReadBitmap(*bitmap), &error)) {
        std::fprintf(stderr, "tkjxhost: %s\n", error.c_str());
        status = 1;
        break;
      }
      std::printf("Wrote %s (%dx%d)\n", name.c_str(), rp.width, rp.height);
    }
  }
  renderer->Close(ip->GetMAXHWnd());
  bitmap->DeleteThis();
  return status;
}

int RunTksceneExport(const HostOptions& o, Renderer* renderer) {
  GetCOREInterface()->AssignRenderer(RS_Production, renderer);
  try {
    Value* result = MaxScript::call(u"teskExportJxScene", {new String(MSTR::FromUTF8(o.tkscene).data())});
    // The address is compared: success means that the script function returned the global ok
    // object itself. Another result counts as a failure, and so does a std::exception thrown by
    // the call.
    if (result != &ok) {
      std::fprintf(stderr, "tkjxhost: the scene was not written to \"%s\"\n", o.tkscene.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tkjxhost: %s\n", e.what());
    return 1;
  }
  std::printf("Wrote %s\n", o.tkscene.c_str());
  return 0;
}

}  // namespace tkjxhost
