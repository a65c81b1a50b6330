// Content hashes that image files carry in their metadata: "SHA-1=" followed by the hash, in
// an OpenEXR file's "comments" attribute or a TIFF file's ImageDescription.
#pragma once

// True when a hash text of the file was copied into out: by the reader of the file name's
// extension first, then by the reader of the content.
bool getImageHash(const char* fileName, char* out, int outSize);
// The type table's hash readers; outSize must be at least 41.
bool readEXRHash(const char* fileName, char* out, int outSize);
bool readTIFHash(const char* fileName, char* out, int outSize);
// What follows the last "SHA-1=" of the text, at most 39 characters (and outSize - 1).
bool findHashText(const char* text, char* out, int outSize);
