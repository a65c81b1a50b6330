// Image files as textures: the bitmap buffer builder shared by the bitmap translators (file
// resolution, proxies, tile tags, image sequences and image file lists, layered PSD files,
// linear ".exr", gamma, filtering and blur), the translators of the host's standard bitmap
// map and of the bitmap map with flip and offset, and the rebuild of a watched bitmap whose
// file changed.
#pragma once

#include "export/textures/texexport.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"

class IParamBlock2;
class Texmap;
struct WatchedBitmapFile;

// Class_ID of the bitmap map with flip and offset parameters, and its block 0 ids.
#define SIZED_BITMAP_CLASS_ID Class_ID(0x37d77cee, 0x78261c3a)
namespace SizedBitmapParam {
enum : ParamID { kBitmap = 0, kOffsetU = 1, kOffsetV = 2, kFlipU = 3, kFlipV = 4, kMapChannel = 5 };
}

// Name of the one plugin that stands for every bitmap map without an image.
constexpr const char* kEmptyTexmapName = "empty_texmap";
// Layer mode of a single PSD layer.
constexpr const char* kSingleLayerMode = "TeskSingleLayer";
// Registration category of image-file maps.
constexpr int kImageFileMapCategory = 7;

// The bitmap buffer of a bitmap map (block 0: the image at 13, filtering at 8, the UV
// generator at 14; block 1: the image-list timing), or the shared opaque black
// "empty_texmap" when the map has no image. outIsSequence (may be null) receives 1 for an
// image file list, else 0. reload makes the core read the file again. Files that cannot be
// found and image file lists that fail to load, name no image or name missing files are
// logged as warnings; the buffer is still made.
TUtils::TeskPlugin* createBitmapPlugin(Texmap* bitmapMap, const NodeUpdateFlags& flags, int* outIsSequence,
                                       int tileTagMode, int reload);

// The tile tag substitution: mode 1 replaces the 6 characters before the extension by
// "<uvtile>", mode 2 by "<UVTILE>", mode 3 the 4 characters before it by "<UDIM>". A name
// without an extension or with too few characters before it, and any other mode, give the
// name unchanged.
MSTR tagTileName(const MCHAR* fileName, int mode);

// The name of layer layerIndex of a layered image, asked of the image device of the file;
// the null string for a negative index, a file no device reads, or an unnamed layer.
TUtils::CharString getImageLayerName(const MCHAR* fileName, int layerIndex);

// Sequence timing from block (start ticks startId, playback rate rateId, end condition endId)
// at time: start in frames, truncated toward zero; without a block 0, 1.0 and 0. In an
// interactive export the start is shifted back by the frame of time.
void getSequenceTiming(int& startFrame, float& playbackRate, int& endCondition, IParamBlock2* block, TimeValue time,
                       ParamID startId, ParamID rateId, ParamID endId);

// The translators (contract of the dispatcher).
TUtils::TeskPlugin* exportBitmapTexmap(TexExportContext* ctx);
TUtils::TeskPlugin* exportSizedBitmapTexmap(TexExportContext* ctx);

// Installs both translators in the texture dispatcher.
void registerBitmapTranslators();

// Rebuilds the plugin of a watched file after it changed, at the host's current time, and
// returns the new plugin (the caller puts it in place of record.plugin and keeps it in the
// record): a bitmap buffer through createBitmapPlugin with reload on and the replace bit, a
// flip-and-offset bitmap through its translator with the replace bit, an HDRI map through
// rebuildWatchedHDRIMap. Null for other kinds.
TUtils::TeskPlugin* rebuildWatchedBitmap(const WatchedBitmapFile& record);
