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
