// PSD loading: the document's merged image, a top-level layer group flattened with
// Photoshop's blend modes, groups, pass-through, clipping, masks, opacity, fill and dissolve,
// or a single named layer, delivered as one RGBA image.
#pragma once

#include <cstdio>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"
#include "imageio/psdfile.h"

// The option texts of the load.
constexpr const char* kPSDSingleLayerOption = "TeskSingleLayer";
constexpr const char* kPSDCompositeName = "Composite";
constexpr const char* kPSDTransparencyName = "Transparency";
constexpr const char* kPSDDefaultAlphaName = "Default";

// psdOption1 names a top-level group, a layer (with psdOption2 "TeskSingleLayer") or
// "Composite"; psdOption2 an alpha choice. Either may be null.
void LoadPSDFile(TUtils::ErrorCode& result, const char* fileName, const char* psdOption1, const char* psdOption2,
                 ImageSink* dest, IMGINFO* info);
// The same over an open stream (not closed here).
void loadPSDStream(TUtils::ErrorCode& result, FILE* file, const char* psdOption1, const char* psdOption2,
                   ImageSink* dest, IMGINFO* info);

// Reads the document and composes psd.canvas; the reader's status.
int readPSD(const char* fileName, const UString& name1, const UString& name2, PSDFile& psd);
// Composes a document whose structure was read.
int composePSD(PSDFile& psd, const UString& name1, const UString& name2);
int composeGroupMode(PSDFile& psd, const UString& name1, const UString& name2);
int composeSingleLayer(PSDFile& psd, const UString& name1);

void buildLayerTree(PSDFile& psd);
void computeGroupBounds(PSDLayer& group);
void compositeGroup(PSDFile& psd, PSDLayer& group, PSDLayer& target);
void compositeLayer(PSDFile& psd, PSDLayer& layer, PSDLayer& target);
void applyClippedLayers(PSDFile& psd, PSDLayer& base);
// Decodes a layer's channels and builds its RGBA planes (and its mask plane), choosing the
// channels by id; false when the planes cannot be had.
bool loadLayerPixels(PSDFile& psd, PSDLayer& layer);
float layerMaskValue(const PSDLayer& layer, int y, int x);
float chainMaskValue(const PSDLayer& layer, int y, int x);

bool initCanvas(PSDFile& psd, const PSDRect& rect);
bool placeCanvasInDocument(PSDFile& psd);
void convertMergedToRGB(PSDFile& psd, int alphaIndex);
void fillCanvasFromMerged(PSDFile& psd);
void whitenTransparent(PSDFile& psd);
void multiplyAlphaByChannel(PSDFile& psd, int mergedChannel);

// Blend functions: backdrop and source red, green, blue, alpha (0 to 1) into out.
using PSDBlendFunction = void (*)(const float backdrop[4], const float source[4], float out[4]);
struct PSDBlendMode {
  PSDBlendFunction blend;
  char key[5];
};
constexpr int kPSDBlendModeCount = 24;
extern const PSDBlendMode psdBlendModes[kPSDBlendModeCount];
// The row of a four-character key; unknown keys (and "diss", "pass") give "norm".
const PSDBlendMode& findPSDBlendMode(const char key[4]);

// (rand() mod 1001) / 1000 from the C runtime's generator as Windows has it.
float psdRand01();
