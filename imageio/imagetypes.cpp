// The type and filter tables and the writers' format settings.
#include "imageio/imagetypes.h"

// The codecs' readers are entered here as each codec joins the library.
const ImageTypeEntry imageTypeTable[kImageTypeCount] = {
    {".PNG", nullptr, nullptr, nullptr, IMAGE_PNG},
    {".TGA", nullptr, nullptr, nullptr, IMAGE_TGA},
    {".JPG|.JPEG|.JPE", nullptr, nullptr, nullptr, IMAGE_JPG},
    {".BMP", nullptr, nullptr, nullptr, IMAGE_BMP},
    {".EXR", nullptr, nullptr, nullptr, IMAGE_EXR},
    {".HDR", nullptr, nullptr, nullptr, IMAGE_HDR},
    {".SGI|.RGB|.RGBA", nullptr, nullptr, nullptr, IMAGE_SGI},
    {".PIC", nullptr, nullptr, nullptr, IMAGE_PIC},
    {".TIF|.TIFF", nullptr, nullptr, nullptr, IMAGE_TIF},
    // The PSD row never gets a file reader: the load dispatch calls the PSD loader with its
    // layer options itself.
    {".PSD", nullptr, nullptr, nullptr, IMAGE_PSD},
    {".DDS", nullptr, nullptr, nullptr, IMAGE_DDS},
};

int findImageTypeRow(int typeId) {
  for (int row = 0; row < kImageTypeCount; ++row)
    if (imageTypeTable[row].typeId == typeId) return row;
  return -1;
}

const ImageFilterEntry imageFilterTable[kImageFilterCount] = {
    {"png", "Portable Network Graphics (*.png)"},
    {"bmp", "Windows bitmap (*.bmp)"},
    {"tga", "Targa image file (*.tga)"},
    {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
    {"sgi;rgb;rgba", "Silicon Graphics (*.sgi *.rgb *.rgba)"},
    {"jpg;jpeg", "JPEG image file (*.jpg *.jpeg)"},
    {"exr", "OpenEXR image file (*.exr)"},
    {"pic", "Softimage PICT file (*.pic)"},
    {"tif;tiff", "Tagged image file format (*.tif *.tiff)"},
    {"psd", "Photoshop (*.psd)"},
    {"tkimg", "Tesk image file (*.tkimg)"},
};

int jpegQuality = 85;
int pngCompressionLevel = 5;
int pngBitsPerChannel = 8;
int tiffBitsPerChannel = 8;
int tiffContiguous = 0;
int sgiBitsPerChannel = 8;
int tgaImageType = 2;
int exrBitsPerChannel = 32;

namespace {

bool readBigEndian(FILE* f, int bytes, uint32_t& out) {
  out = 0;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    int c = std::getc(f);
    if (c == EOF) return false;
    v = v << 8 | uint32_t(c);
  }
  out = v;
  return true;
}

bool writeBigEndian(FILE* f, int bytes, uint32_t v) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    if (std::putc(int((v >> shift) & 0xFF), f) == EOF) return false;
  return true;
}

}  // namespace

bool readBE16(FILE* f, uint16_t& out) {
  uint32_t v;
  bool ok = readBigEndian(f, 2, v);
  out = uint16_t(v);
  return ok;
}

bool readBE32(FILE* f, uint32_t& out) { return readBigEndian(f, 4, out); }
bool writeBE16(FILE* f, uint16_t v) { return writeBigEndian(f, 2, v); }
bool writeBE32(FILE* f, uint32_t v) { return writeBigEndian(f, 4, v); }
int getByte(FILE* f) { return std::getc(f); }
bool putByte(FILE* f, uint8_t v) { return std::putc(v, f) != EOF; }
