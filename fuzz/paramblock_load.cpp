// Fuzzes the load of a parameter block's values with the interactive renderer's block (ints,
// floats, texts and a text table), then reads every parameter back.
#include <cstdint>
#include <vector>

#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/saveload.h"
#include "session/rendererparams.h"

namespace {

class FuzzClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return nullptr; }
  const MCHAR* ClassName() override { return u"fuzz"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(1, 2); }
  const MCHAR* Category() override { return u""; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzClassDesc cd;
  static TeskJxParamBlockDesc desc(&cd);
  IParamBlock2* pb = CreateParameterBlock2(&desc, nullptr);
  MemoryLoad load(std::vector<BYTE>(data, data + size));
  pb->Load(&load);
  RendererParams p(pb);
  int sum = 0;
  for (int id = 0; id < jxparams::paramCount; ++id) {
    sum += p.getInt(id);
    sum += static_cast<int>(p.getFloat(id));
    sum += static_cast<int>(p.getString(id).str().size());
  }
  sum += static_cast<int>(p.excludedLayers().size());
  pb->DeleteMe();
  return sum == 0x7fffffff ? 1 : 0;
}
