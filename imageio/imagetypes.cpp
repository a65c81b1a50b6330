// The type and filter tables and the writers' format settings.
#include "imageio/imagetypes.h"

#include "imageio/bmpcodec.h"
#include "imageio/exrcodec.h"
#include "imageio/hdrcodec.h"
#include "imageio/imagehash.h"
#include "imageio/jpegcodec.h"
#include "imageio/piccodec.h"
#include "imageio/pngcodec.h"
#include "imageio/sgicodec.h"
#include "imageio/tgacodec.h"
#include "imageio/tiffcodec.h"
#include "imageio/ddscodec.h"
#include "imageio/psdfile.h"

// Each codec's readers sit in its row; a row without readers is a format the library does not
// read (yet), whose files the dispatch refuses as unsupported.
const ImageTypeEntry imageTypeTable[kImageTypeCount] = {
    {".PNG", LoadPNGFile, LoadPNGHeader, nullptr, IMAGE_PNG},
    {".TGA", LoadTGAFile, LoadTGAHeader, nullptr, IMAGE_TGA},
    {".JPG|.JPEG|.JPE", LoadJPGFile, LoadJPGHeader, nullptr, IMAGE_JPG},
    {".BMP", LoadBMPFile, LoadBMPHeader, nullptr, IMAGE_BMP},
    {".EXR", LoadEXRFile, LoadEXRHeader, readEXRHash, IMAGE_EXR},
    {".HDR", LoadHDRFile, LoadHDRHeader, nullptr, IMAGE_HDR},
    {".SGI|.RGB|.RGBA", LoadSGIFile, LoadSGIHeader, nullptr, IMAGE_SGI},
    {".PIC", LoadPICFile, LoadPICHeader, nullptr, IMAGE_PIC},
    {".TIF|.TIFF", LoadTIFFile, LoadTIFHeader, readTIFHash, IMAGE_TIF},
    // The PSD row never gets a file reader: the load dispatch calls the PSD loader with its
    // layer options itself.
    {".PSD", nullptr, LoadPSDHeader, nullptr, IMAGE_PSD},
    {".DDS", LoadDDSFile, LoadDDSHeader, nullptr, IMAGE_DDS},
};

// Turns a type id into a table row by searching, because ids and rows are numbered differently:
// IMAGE_BMP is id 0 but sits in row 3. Indexing the table directly with an id would pick another
// format.
int findImageTypeRow(int typeId) {
  // Has to come before the search, which would otherwise find the DDS row.
  if (typeId == IMAGE_DDS) return -1;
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

// These settings are plain globals without a lock, so changing one while another thread reads it
// is a data race.
int jpegQuality = 85;
int pngCompressionLevel = 5;
int pngBitsPerChannel = 8;
int tiffBitsPerChannel = 8;
int tiffContiguous = 0;
int sgiBitsPerChannel = 8;
int tgaImageType = 2;
int exrBitsPerChannel = 32;

namespace {

// Shifts each new byte in from the right: 0x12 then 0x34 gives 0x1234. bytes must be at most 4, or
// the first ones are shifted out. A short read leaves out at 0 rather than at a partial value,
// though the bytes already read stay consumed.
bool readBigEndian(FILE* f, int bytes, uint32_t& out) {
  out = 0;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    // Held as an int so that a data byte of 0xFF stays distinct from EOF.
    int c = std::getc(f);
    if (c == EOF) return false;
    v = v << 8 | uint32_t(c);
  }
  out = v;
  return true;
}

bool writeBigEndian(FILE* f, int bytes, uint32_t v) {
  // Begins with the highest byte asked for: two bytes use shifts 8 and 0, so 0x1234 is written as
  // 0x12, 0x34. Bits above the requested width are dropped. After a failure the earlier bytes
  // remain written.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    if (std::putc(int((v >> shift) & 0xFF), f) == EOF) return false;
  return true;
}

}  // namespace

bool readBE16(FILE* f, uint16_t& out) {
  uint32_t v;
  bool ok = readBigEndian(f, 2, v);
  // v has a value even after a failed read, because readBigEndian zeroes it before touching the
  // stream.
  out = uint16_t(v);
  return ok;
}

bool readBE32(FILE* f, uint32_t& out) { return readBigEndian(f, 4, out); }
bool writeBE16(FILE* f, uint16_t v) { return writeBigEndian(f, 2, v); }
bool writeBE32(FILE* f, uint32_t v) { return writeBigEndian(f, 4, v); }
// Keep the result in an int until it has been compared with EOF; narrowing it first would lose the
// difference from 0xFF.
int getByte(FILE* f) { return std::getc(f); }
// putc returns the byte as an unsigned value, so writing 0xFF is not mistaken for a failure. True
// means that the stream took the byte, which may still sit in its buffer.
bool putByte(FILE* f, uint8_t v) { return std::putc(v, f) != EOF; }
