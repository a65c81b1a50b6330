// The image I/O device list, the PSD device's layer reader and the bitmap proxy switch.
#include "platform/maxsdk/bitmapio.h"

#include <cstdio>
#include <cstring>

namespace {

// Devices are found in two steps: a file name's extension gives an index into a fixed list, and
// that index makes an instance which the caller must delete. Only the PSD entry's instances answer
// an interface, and each of its calls reads the file afresh, so nothing is cached between them.
// Layer names come from loading a prefix of the file and walking its big-endian sections. The
// proxy manager stands apart, with a switch and a list of name pairs.
int gLiveInstances = 0;

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Reads at most maxSize bytes from the start of a file.
bool readFilePrefix(const MCHAR* fileName, size_t maxSize, std::vector<unsigned char>& bytes) {
  // Backslashes become slashes before opening, so a host path such as maps\a.psd also opens where
  // only the slash separates folders. An empty file still gives true with no bytes, which leaves
  // the parser to reject it.
  if (!fileName) return false;
  std::string path = MSTR(fileName).ToUTF8();
  for (char& c : path)
    if (c == '\\') c = '/';
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  unsigned char buf[65536];
  size_t got;
  // The last block is cut to what is left of maxSize, so bytes never grows beyond the limit even
  // though whole buffers are read.
  while (bytes.size() < maxSize && (got = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.insert(bytes.end(), buf, buf + (got < maxSize - bytes.size() ? got : maxSize - bytes.size()));
  std::fclose(f);
  return true;
}

// A bounded big-endian reader: every read past the end fails and leaves ok false.
struct BigEndianReader {
  const unsigned char* data;
  size_t size;
  size_t pos = 0;
  bool ok = true;
  // Since pos never passes size, size - pos cannot wrap. Comparing n with that remainder, instead
  // of adding n to pos, keeps a huge length from a damaged file from overflowing the check.
  bool skip(unsigned long long n) {
    if (!ok || n > size - pos) return ok = false;
    pos += size_t(n);
    return true;
  }
  // The bytes 00 00 01 02 give 258. A failed read gives 0 and leaves ok false, so callers may
  // chain several reads and skips and test ok once afterwards.
  unsigned long long read(int bytes) {
    if (!ok || size_t(bytes) > size - pos) {
      ok = false;
      return 0;
    }
    unsigned long long v = 0;
    for (int i = 0; i < bytes; i++) v = (v << 8) | data[pos++];
    return v;
  }
};

// The PSD device: reads nothing itself but answers the layered-image interface.
class PsdLayers : public ILayeredBitmapIO {
 public:
  // A flat PSD is refused as well, because a file without layer records yields no names.
  bool AcceptsFile(const MCHAR* fileName) override {
    std::vector<std::string> names;
    return readPsdLayerNames(fileName, names);
  }
  int GetLayerCount(const MCHAR* fileName) override {
    std::vector<std::string> names;
    return readPsdLayerNames(fileName, names) ? int(names.size()) : 0;
  }
  MSTR GetLayerName(const MCHAR* fileName, int index) override {
    std::vector<std::string> names;
    if (!readPsdLayerNames(fileName, names) || index < 0 || size_t(index) >= names.size()) return MSTR();
    return MSTR::FromUTF8(names[size_t(index)]);
  }
};

class PsdDevice : public BitmapIO {
 public:
  // The interface is a member of the device, so the pointer is good only until the device's
  // DeleteThis.
  BaseInterface* GetInterface(Interface_ID id) override {
    return id == LAYERED_BITMAP_IO_INTERFACE ? &layers_ : nullptr;
  }

 private:
  PsdLayers layers_;
};

class PlainDevice : public BitmapIO {};

BitmapIO* newPlainDevice() { return new PlainDevice(); }
BitmapIO* newPsdDevice() { return new PsdDevice(); }

}  // namespace

BitmapIO::BitmapIO() { gLiveInstances++; }
BitmapIO::~BitmapIO() { gLiveInstances--; }
int BitmapIO::liveInstances() { return gLiveInstances; }

BitmapIOList::BitmapIOList() {
  devices_ = {
      {MSTR(u"BMP"), {u"bmp"}, newPlainDevice},
      {MSTR(u"OpenEXR"), {u"exr", u"fxr"}, newPlainDevice},
      {MSTR(u"Radiance HDR"), {u"hdr", u"pic"}, newPlainDevice},
      {MSTR(u"JPEG"), {u"jpg", u"jpe", u"jpeg"}, newPlainDevice},
      {MSTR(u"PNG"), {u"png"}, newPlainDevice},
      {MSTR(u"Targa"), {u"tga", u"vda", u"icb", u"vst"}, newPlainDevice},
      {MSTR(u"TIF"), {u"tif", u"tiff"}, newPlainDevice},
      {MSTR(u"Photoshop PSD"), {u"psd"}, newPsdDevice},
  };
}

// "Wood.V2.PSD" is looked up as "psd". A dot in a folder name does no harm: "a.b/c" gives "b/c",
// which matches no extension.
int BitmapIOList::FindDeviceFromFilename(const MCHAR* fileName) const {
  if (!fileName) return -1;
  std::u16string name(fileName);
  size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos) return -1;
  std::u16string ext = name.substr(dot + 1);
  for (char16_t& c : ext) c = lower(c);
  for (size_t i = 0; i < devices_.size(); i++)
    for (const std::u16string& e : devices_[i].extensions)
      if (e == ext) return int(i);
  return -1;
}

BitmapIO* BitmapIOList::CreateDevInstance(int index) const {
  if (index < 0 || index >= Count() || !devices_[size_t(index)].create) return nullptr;
  return devices_[size_t(index)].create();
}

BitmapIOList& TheBitmapIOList() {
  static BitmapIOList list;
  return list;
}

namespace {
bool parsePsdLayerNames(const unsigned char* data, size_t size, std::vector<std::string>& names) {
  BigEndianReader r{data, size};
  // 26 bytes is the length of the fixed header, and the size test comes first so that memcmp never
  // reads a short or null buffer.
  if (size < 26 || std::memcmp(data, "8BPS", 4) != 0) return false;
  r.skip(4);
  unsigned long long version = r.read(2);
  if (version != 1 && version != 2) return false;
  int wide = version == 2 ? 8 : 4;  // PSB widens the section lengths
  // These 20 bytes, with the signature and version already read, end the 26-byte header.
  r.skip(6 + 2 + 4 + 4 + 2 + 2);
  // The inner read moves past the length field before the skip uses its value. If the read fails,
  // the skip fails too because ok is already false.
  r.skip(r.read(4));  // colour mode data
  r.skip(r.read(4));  // image resources
  unsigned long long layerAndMask = r.read(wide);
  // The stated length is capped at the buffer size so that the sum cannot overflow. A section
  // running past the loaded prefix is therefore acceptable as long as the layer records themselves
  // fit.
  size_t sectionEnd = r.pos + size_t(layerAndMask < size ? layerAndMask : size);
  unsigned long long layerInfo = r.read(wide);
  if (!r.ok || layerInfo == 0) return false;
  // The count is signed 16-bit: FFFD is read as -3 and means three layers.
  long long count = static_cast<int16_t>(r.read(2));
  if (count < 0) count = -count;  // negative: the first alpha channel holds the merged transparency
  for (long long i = 0; i < count && r.ok; i++) {
    r.skip(16);  // bounds
    unsigned long long channels = r.read(2);
    // Each channel entry is a 2-byte id and a length, so four channels take 24 bytes in a PSD and
    // 40 in a PSB.
    r.skip(channels * (2 + unsigned(wide == 8 ? 8 : 4)));
    if (r.read(4) != 0x3842494dull) return false;  // "8BIM"
    r.skip(4 + 4);                                 // blend mode, opacity, clipping, flags, filler
    unsigned long long extra = r.read(4);
    // extraEnd marks where the next layer record starts. Jumping there after the name passes over
    // its padding and any additional blocks without parsing them.
    size_t extraEnd = r.pos + size_t(extra);
    if (!r.ok || extra > size - r.pos) return false;
    r.skip(r.read(4));  // layer mask
    r.skip(r.read(4));  // blending ranges
    unsigned long long nameLength = r.read(1);
    if (!r.ok || r.pos > extraEnd || nameLength > extraEnd - r.pos) return false;
    names.emplace_back(reinterpret_cast<const char*>(data + r.pos), size_t(nameLength));
    r.pos = extraEnd;
  }
  return r.ok && r.pos <= sectionEnd && !names.empty();
}
}  // namespace

// Names found before a failure are dropped, so a false result always comes with an empty list.
bool readPsdLayerNamesFromBytes(const unsigned char* data, size_t size, std::vector<std::string>& names) {
  names.clear();
  if (parsePsdLayerNames(data, size, names)) return true;
  names.clear();
  return false;
}

bool readPsdLayerNames(const MCHAR* fileName, std::vector<std::string>& names) {
  std::vector<unsigned char> bytes;
  names.clear();
  // The layer records follow the header, the colour data and the image resources; the layers'
  // pixels come after them, so a prefix of the file holds the names.
  if (!readFilePrefix(fileName, size_t(64) << 20, bytes)) return false;
  return readPsdLayerNamesFromBytes(bytes.data(), bytes.size(), names);
}

IBitmapProxyManager* IBitmapProxyManager::GetInstance() {
  static IBitmapProxyManager mgr;
  return &mgr;
}

void IBitmapProxyManager::addProxy(const MCHAR* fileName, const MCHAR* proxyName) {
  proxies_.emplace_back(MSTR(fileName), MSTR(proxyName));
}

// When a file was added twice, the first entry wins. The returned text belongs to the list, so it
// must not be kept past reset.
const MCHAR* IBitmapProxyManager::findProxy(const MCHAR* fileName) const {
  if (!fileName) return nullptr;
  for (const auto& [file, proxy] : proxies_)
    if (file == MSTR(fileName)) return proxy.data();
  return nullptr;
}

void IBitmapProxyManager::reset() {
  enabled_ = false;
  proxies_.clear();
}
