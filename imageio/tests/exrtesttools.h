// What the OpenEXR tests share: small files written and read with the OpenEXR library itself,
// attributes described as text, and the message of an exception a call throws.
#pragma once

#include <ImfAttribute.h>
#include <ImfBoxAttribute.h>
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace exrtest {

// One channel of a test file and its value at (x, y) of the data window.
struct TestChannel {
  const char* name;
  Imf::PixelType type;
  std::function<float(int x, int y)> value;
};

// Writes a scanline file by name with OpenEXR (not through the program's streams).
inline void writeTestFile(const std::string& path, const Imath::Box2i& dataWindow,
                          const std::vector<TestChannel>& channels, Imf::Compression compression = Imf::ZIP_COMPRESSION,
                          const Imath::Box2i* displayWindow = nullptr) {
  Imf::Header header(displayWindow ? *displayWindow : dataWindow, dataWindow, 1.0f, Imath::V2f(0, 0), 1.0f,
                     Imf::INCREASING_Y, compression);
  const int w = dataWindow.max.x - dataWindow.min.x + 1, h = dataWindow.max.y - dataWindow.min.y + 1;
  // One plane per channel in the channel's own type (OpenEXR converts nothing on writing).
  std::vector<std::vector<uint32_t>> planes;
  Imf::FrameBuffer fb;
  for (const TestChannel& c : channels) {
    header.channels().insert(c.name, Imf::Channel(c.type));
    planes.emplace_back(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t& p = planes.back()[size_t(y) * w + x];
        const float v = c.value(x, y);
        if (c.type == Imf::UINT) p = uint32_t(v);
        if (c.type == Imf::HALF) p = half(v).bits();
        if (c.type == Imf::FLOAT) std::memcpy(&p, &v, 4);
      }
    fb.insert(c.name, Imf::Slice::Make(c.type, planes.back().data(), dataWindow, 4, size_t(w) * 4));
  }
  Imf::OutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(h);
}

// "type value" of an attribute: "int 5", "float 0.5", "v2i 1 2", "box2f 0 0 1 1", "m33f ..."
// (row by row), "string text"; the type name alone for other types.
inline std::string describe(const Imf::Attribute& a) {
  std::ostringstream s;
  s << a.typeName();
  if (auto* v = dynamic_cast<const Imf::IntAttribute*>(&a)) s << " " << v->value();
  if (auto* v = dynamic_cast<const Imf::FloatAttribute*>(&a)) s << " " << v->value();
  if (auto* v = dynamic_cast<const Imf::StringAttribute*>(&a)) s << " " << v->value();
  if (auto* v = dynamic_cast<const Imf::V2iAttribute*>(&a)) s << " " << v->value().x << " " << v->value().y;
  if (auto* v = dynamic_cast<const Imf::V2fAttribute*>(&a)) s << " " << v->value().x << " " << v->value().y;
  if (auto* v = dynamic_cast<const Imf::V3iAttribute*>(&a))
    s << " " << v->value().x << " " << v->value().y << " " << v->value().z;
  if (auto* v = dynamic_cast<const Imf::V3fAttribute*>(&a))
    s << " " << v->value().x << " " << v->value().y << " " << v->value().z;
  if (auto* v = dynamic_cast<const Imf::Box2iAttribute*>(&a))
    s << " " << v->value().min.x << " " << v->value().min.y << " " << v->value().max.x << " " << v->value().max.y;
  if (auto* v = dynamic_cast<const Imf::Box2fAttribute*>(&a))
    s << " " << v->value().min.x << " " << v->value().min.y << " " << v->value().max.x << " " << v->value().max.y;
  if (auto* v = dynamic_cast<const Imf::M33fAttribute*>(&a))
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s << " " << v->value()[r][c];
  if (auto* v = dynamic_cast<const Imf::M44fAttribute*>(&a))
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) s << " " << v->value()[r][c];
  return s.str();
}

// The attributes of a header that are not OpenEXR's required ones, by name.
inline std::map<std::string, std::string> userAttributes(const Imf::Header& header) {
  static const char* const required[] = {"channels",  "compression",      "dataWindow",         "displayWindow",
                                         "lineOrder", "pixelAspectRatio", "screenWindowCenter", "screenWindowWidth"};
  std::map<std::string, std::string> out;
  for (Imf::Header::ConstIterator it = header.begin(); it != header.end(); ++it) {
    bool skip = false;
    for (const char* r : required) skip = skip || std::string(it.name()) == r;
    if (!skip) out[it.name()] = describe(it.attribute());
  }
  return out;
}

// The text of the exception call throws, or "" when it throws none.
template <class Call>
std::string thrownText(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace exrtest
