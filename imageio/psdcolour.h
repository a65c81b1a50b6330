// Photoshop colour modes to 8-bit RGB, the colour mathematics behind them (CIE L*a*b* to
// sRGB, CMYK to RGB), and the RGB/HSL conversions of the non-separable blend modes.
#pragma once

#include <cstdint>

// One pixel: the current bytes of the document's colour channels (in mode order), the red,
// green and blue bytes out, and the 768-byte palette (256 red, 256 green, 256 blue) or null.
using PSDColourConverter = void (*)(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);

void psdGrayToRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);
void psdIndexedToRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);
void psdRGBToRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);
void psdCMYKToRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);
void psdDuotoneToRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);
void psdLabToRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);

// Indexed by colour mode (0 to 9); null for bitmap, modes 5 and 6, and multichannel.
extern const PSDColourConverter psdColourConverters[10];

void labToSRGB(float L, float a, float b, float& r, float& g, float& bl);
// Photoshop's stored CMYK, where 1 means no ink.
void cmykToRGB(float c, float m, float y, float k, float& r, float& g, float& b);
// Floats in 0 to 1; the hue as a fraction of a turn.
void rgbToHSL(float r, float g, float b, float& h, float& s, float& l);
void hslToRGB(float h, float s, float l, float& r, float& g, float& b);

// Further conversions of the colour module.
void xyzToSRGB(float x, float y, float z, float& r, float& g, float& b);
void srgbToXYZ(float r, float g, float b, float& x, float& y, float& z);
void xyzToLuv(float x, float y, float z, float& L, float& u, float& v);
void luvToXYZ(float L, float u, float v, float& x, float& y, float& z);
void labToXYZ(float L, float a, float b, float& x, float& y, float& z);
void labToLCh(float a, float b, float& C, float& h);
void lchToLab(float C, float h, float& a, float& b);
void srgbToLChuv(float r, float g, float b, float& L, float& C, float& h);
void lchuvToSRGB(float L, float C, float h, float& r, float& g, float& b);
// One channel of hslToRGB for given p, q and t.
float hueToChannel(float p, float q, float t);
void psdInvertedRGB(const uint8_t* const* sources, uint8_t out[3], const uint8_t* palette);
