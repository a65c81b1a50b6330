// The typed inserts of the extra-attribute parser.
#include "imageio/exrextraattributes.h"

#include <ImfBoxAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

// Turns names and number lists into typed OpenEXR header attributes, with the count alone choosing
// the type: one value makes a scalar, two or three a vector, four a box, and nine or sixteen a
// matrix through setFloatMatrix. For any other count the list setters return false and leave the
// header as it was. OpenEXR's insert replaces an attribute of the same name but throws when the
// existing one has another type.
void ExrHeaderWrapper::setInt(const char* name, int value) { header_.insert(name, Imf::IntAttribute(value)); }

void ExrHeaderWrapper::setFloat(const char* name, float value) { header_.insert(name, Imf::FloatAttribute(value)); }

void ExrHeaderWrapper::setString(const char* name, const char* value) {
  header_.insert(name, Imf::StringAttribute(value));
}

bool ExrHeaderWrapper::setInts(const char* name, int count, const int* v) {
  switch (count) {
    case 1: setInt(name, v[0]); return true;
    case 2: header_.insert(name, Imf::V2iAttribute(Imath::V2i(v[0], v[1]))); return true;
    case 3: header_.insert(name, Imf::V3iAttribute(Imath::V3i(v[0], v[1], v[2]))); return true;
    case 4:
      // The four numbers are two corners, minimum then maximum, not a corner and a size.
      header_.insert(name, Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(v[0], v[1]), Imath::V2i(v[2], v[3]))));
      return true;
    default: return false;
  }
}

bool ExrHeaderWrapper::setFloats(const char* name, int count, const float* v) {
  switch (count) {
    case 1: setFloat(name, v[0]); return true;
    case 2: header_.insert(name, Imf::V2fAttribute(Imath::V2f(v[0], v[1]))); return true;
    case 3: header_.insert(name, Imf::V3fAttribute(Imath::V3f(v[0], v[1], v[2]))); return true;
    case 4:
      header_.insert(name, Imf::Box2fAttribute(Imath::Box2f(Imath::V2f(v[0], v[1]), Imath::V2f(v[2], v[3]))));
      return true;
    default: return false;
  }
}

bool ExrHeaderWrapper::setFloatMatrix(const char* name, int count, const float* v) {
  if (count == 9) {
    Imath::M33f m;
    // v runs row by row, so v[5] goes to m[1][2].
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = v[3 * r + c];
    header_.insert(name, Imf::M33fAttribute(m));
    return true;
  }
  if (count == 16) {
    Imath::M44f m;
    // v[12] to v[14] land in row 3, where Imath keeps a matrix's translation.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = v[4 * r + c];
    header_.insert(name, Imf::M44fAttribute(m));
    return true;
  }
  return false;
}
