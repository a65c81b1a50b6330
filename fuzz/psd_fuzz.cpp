// Fuzzes the PSD reader and compositor over a stream of the input: the merged image with an
// alpha choice, every layer composited as one group (the blend modes, groups, masks,
// clipping and dissolve the file names), and the first layer alone. Any bytes give
// an image error code; a loaded image has the document's size.
#include <string>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/psdcompositor.h"

namespace {

// The compositor's buffers are held small, as a fuzz run's memory is.
constexpr int64_t kFuzzMemoryCap = int64_t(64) << 20;

void load(FILE* f, const char* option1, const char* option2) {
  std::rewind(f);
  IMGINFO info;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  loadPSDStream(result, f, option1, option2, &sink, &info);
  imagefuzz::check(result, info, sink);
}

void compositeEverything(FILE* f) {
  std::rewind(f);
  PSDFile psd;
  psd.useStream(f);
  if (psd.readStructure(UString("all"), UString("Default")) != kPSDOk) return;
  buildLayerTree(psd);
  PSDLayer root;
  root.sectionType = kPSDGroupStart;
  for (PSDLayer& layer : psd.layers)
    if (!layer.parent && layer.sectionType != kPSDGroupEnd) {
      layer.parent = &root;
      root.children.push_back(&layer);
    }
  computeGroupBounds(root);
  if (initCanvas(psd, root.bounds)) {
    compositeGroup(psd, root, psd.canvas);
    placeCanvasInDocument(psd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  psdMemoryCap = kFuzzMemoryCap;
  imagefuzz::MemoryFile file(data, size);
  if (!file.get()) return 0;
  load(file.get(), "Composite", "Transparency");
  compositeEverything(file.get());
  // The first layer by its name, alone (its ASCII characters; others as '?').
  std::rewind(file.get());
  PSDFile names;
  names.useStream(file.get());
  if (names.readStructure(UString("all"), UString("")) != kPSDOk || names.layers.empty()) return 0;
  std::string first;
  const UString& name = names.layers[0].name;
  for (int k = 0; k < name.length(); ++k) {
    const int32_t c = name.chars()[k];
    first += c > 0 && c < 128 ? char(c) : '?';
  }
  load(file.get(), first.c_str(), kPSDSingleLayerOption);
  return 0;
}
