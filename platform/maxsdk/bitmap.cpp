// Bitmaps, storages and the bitmap manager of the host stand-in.
#include "platform/maxsdk/bitmap.h"

#include "platform/maxsdk/bitmaprenderchannels.h"

#include <algorithm>
#include <cmath>

#include "platform/maxsdk/bitmapio.h"

// Holds pixel storages, the bitmaps that refer to them and the manager that creates, loads and
// deletes bitmaps. A Bitmap forwards pixel calls to its BitmapStorage, which converts between the
// caller's format and its own buffer under a lock. Storages are counted by Connect and Disconnect,
// so several bitmaps can share one. Bitmaps are created and deleted through the manager, which
// keeps a count of the live ones. Load doesn't read files: it makes a filled bitmap from a
// registered image of the same name.
GammaMgr gammaMgr;

namespace {
BitmapManager gManager;

// Maps 0..1 to the full 16-bit range, rounding to nearest: 0.5 gives 32767.5 + 0.5 = 32768. Values
// outside the range are clamped before the cast, which would otherwise be undefined for them.
WORD toWord(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 65535;
  return static_cast<WORD>(v * 65535.0f + 0.5f);
}
BYTE toByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<BYTE>(v * 255.0f + 0.5f);
}
bool knownType(UINT type) {
  switch (type) {
    case BMM_GRAY_8:
    case BMM_GRAY_16:
    case BMM_TRUE_24:
    case BMM_TRUE_32:
    case BMM_TRUE_48:
    case BMM_TRUE_64:
    case BMM_FLOAT_RGBA_32:
    case BMM_FLOAT_RGB_32:
    case BMM_FLOAT_GRAY_32: return true;
    default: return false;
  }
}
}  // namespace

BitmapManager* TheManager = &gManager;

// Exponent 1 fills the gamma table with the identity, so entry i is i.
BitmapStorage::BitmapStorage(int type) : type_(type) { UpdateGammaTable(1.0f); }

// Sizes the storage and clears it to zero. Four channels are kept per pixel whatever the type, and
// just one of the three buffers is filled; the pixel methods find the format by testing which
// buffer is not empty.
int BitmapStorage::Allocate(BitmapInfo* bi, BitmapManager*, int) {
  if (!bi) return 0;
  bi_ = *bi;
  // The type given at construction wins over the one in the caller's info.
  bi_.SetType(type_);
  width_ = bi->Width();
  height_ = bi->Height();
  const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  std::lock_guard<std::mutex> hold(pixelLock_);
  fl_.clear();
  w_.clear();
  b_.clear();
  if (IsHighDynamicRange())
    fl_.assign(n, 0.0f);
  else if (MaxRGBLevel() == 16)
    w_.assign(n, 0);
  else
    b_.assign(n, 0);
  return 1;
}

bool BitmapStorage::inside(int x, int y, int pixels) const {
  // A run must fit in a single row. Comparing with width_ - x avoids the overflow that x + pixels
  // could cause: at width 640 and x = 600, up to 40 pixels pass.
  return pixels >= 0 && x >= 0 && y >= 0 && y < height_ && x <= width_ && pixels <= width_ - x;
}

// Grey storages keep the mean of the channels, RGB ones an opaque alpha: what the host's
// storage would give back.
static void normalise(int type, BMM_Color_fl& c) {
  if (type == BMM_GRAY_8 || type == BMM_GRAY_16 || type == BMM_FLOAT_GRAY_32) {
    float g = (c.r + c.g + c.b) / 3.0f;
    c = BMM_Color_fl(g, g, g, 1.0f);
  } else if (type == BMM_TRUE_24 || type == BMM_TRUE_48 || type == BMM_FLOAT_RGB_32) {
    c.a = 1.0f;
  }
}

int BitmapStorage::PutPixels(int x, int y, int pixels, const BMM_Color_fl* ptr) {
  if (!ptr || !inside(x, y, pixels)) return 0;
  // Index of the first channel: at width 100, pixel (3, 2) starts at (2 * 100 + 3) * 4 = 812.
  // Widening before the multiplication keeps large images from overflowing int.
  size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  std::lock_guard<std::mutex> hold(pixelLock_);
  for (int i = 0; i < pixels; ++i, at += 4) {
    BMM_Color_fl c = ptr[i];
    normalise(type_, c);
    const float v[4] = {c.r, c.g, c.b, c.a};
    for (int k = 0; k < 4; ++k) {
      if (!fl_.empty())
        fl_[at + k] = v[k];
      else if (!w_.empty())
        w_[at + k] = toWord(v[k]);
      else
        b_[at + k] = toByte(v[k]);
    }
  }
  return 1;
}

int BitmapStorage::PutPixels(int x, int y, int pixels, const BMM_Color_64* ptr) {
  if (!ptr || !inside(x, y, pixels)) return 0;
  std::vector<BMM_Color_fl> row(static_cast<size_t>(pixels));
  for (int i = 0; i < pixels; ++i)
    row[i] = BMM_Color_fl(ptr[i].r / 65535.0f, ptr[i].g / 65535.0f, ptr[i].b / 65535.0f, ptr[i].a / 65535.0f);
  // 16-bit into a 16-bit storage is copied exactly.
  if (!w_.empty()) {
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    std::lock_guard<std::mutex> hold(pixelLock_);
    for (int i = 0; i < pixels; ++i, at += 4) {
      BMM_Color_fl c = row[i];
      normalise(type_, c);
      bool exact = c.a == row[i].a && c.r == row[i].r;
      w_[at] = exact ? ptr[i].r : toWord(c.r);
      w_[at + 1] = exact ? ptr[i].g : toWord(c.g);
      w_[at + 2] = exact ? ptr[i].b : toWord(c.b);
      w_[at + 3] = exact ? ptr[i].a : toWord(c.a);
    }
    return 1;
  }
  // The lock above is confined to the 16-bit branch because the float overload takes the same
  // mutex, and a std::mutex can't be locked twice by one thread.
  return PutPixels(x, y, pixels, row.data());
}

// Integer buffers are scaled back to 0..1, while float buffers are returned as stored, including
// values above 1.
int BitmapStorage::GetPixels(int x, int y, int pixels, BMM_Color_fl* ptr) const {
  if (!ptr || !inside(x, y, pixels)) return 0;
  size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  std::lock_guard<std::mutex> hold(pixelLock_);
  for (int i = 0; i < pixels; ++i, at += 4) {
    float v[4];
    for (int k = 0; k < 4; ++k)
      v[k] = !fl_.empty() ? fl_[at + k] : (!w_.empty() ? w_[at + k] / 65535.0f : b_[at + k] / 255.0f);
    ptr[i] = BMM_Color_fl(v[0], v[1], v[2], v[3]);
  }
  return 1;
}

int BitmapStorage::GetPixels(int x, int y, int pixels, BMM_Color_64* ptr) const {
  if (!ptr || !inside(x, y, pixels)) return 0;
  size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  std::lock_guard<std::mutex> hold(pixelLock_);
  for (int i = 0; i < pixels; ++i, at += 4) {
    WORD v[4];
    for (int k = 0; k < 4; ++k) {
      if (!w_.empty())
        v[k] = w_[at + k];
      else if (!fl_.empty())
        v[k] = toWord(fl_[at + k]);
      else
        v[k] = static_cast<WORD>(b_[at + k] * 257);
    }
    ptr[i] = BMM_Color_64{v[0], v[1], v[2], v[3]};
  }
  return 1;
}

// Fills the table with 255 * (i / 255)^(1 / exponent), rounded. With exponent 2.2, entry 128
// becomes 186. Zero or a negative exponent gives the linear table.
void BitmapStorage::UpdateGammaTable(float exponent) {
  const double e = exponent > 0.0f ? 1.0 / exponent : 1.0;
  for (int i = 0; i < 256; ++i) {
    double v = 255.0 * std::pow(i / 255.0, e);
    gammaTable_[i] = static_cast<BYTE>(std::clamp(v + 0.5, 0.0, 255.0));
  }
}

void BitmapStorage::Disconnect() {
  // The storage deletes itself when its last user leaves, so a caller must not touch it after its
  // own Disconnect.
  if (--users_ <= 0) delete this;
}

BitmapStorage* BMMCreateStorage(BitmapManager*, UINT type) {
  return knownType(type) ? new BitmapStorage(static_cast<int>(type)) : nullptr;
}

Bitmap::~Bitmap() {
  if (storage_) storage_->Disconnect();
  ForgetRenderChannels(this);
}

BOOL Bitmap::SetStorage(BitmapStorage* storage) {
  if (storage == storage_) return TRUE;
  // The new storage is connected before the old one is released, and the test above keeps a
  // storage from being released by setting it again. Null just detaches the current one.
  if (storage) storage->Connect();
  if (storage_) storage_->Disconnect();
  storage_ = storage;
  return TRUE;
}

BOOL Bitmap::Create(BitmapInfo* bi) {
  if (!bi || bi->Width() == 0 || bi->Height() == 0) return FALSE;
  BitmapStorage* s = BMMCreateStorage(TheManager, static_cast<UINT>(bi->Type()));
  if (!s) return FALSE;
  s->Allocate(bi, TheManager, BMM_OPEN_W);
  return SetStorage(s);
}

int Bitmap::PutPixels(int x, int y, int pixels, const BMM_Color_fl* ptr) {
  return storage_ ? storage_->PutPixels(x, y, pixels, ptr) : 0;
}
int Bitmap::PutPixels(int x, int y, int pixels, const BMM_Color_64* ptr) {
  return storage_ ? storage_->PutPixels(x, y, pixels, ptr) : 0;
}
int Bitmap::GetPixels(int x, int y, int pixels, BMM_Color_fl* ptr) const {
  return storage_ ? storage_->GetPixels(x, y, pixels, ptr) : 0;
}
int Bitmap::GetPixels(int x, int y, int pixels, BMM_Color_64* ptr) const {
  return storage_ ? storage_->GetPixels(x, y, pixels, ptr) : 0;
}

void Bitmap::Fill(const BMM_Color_fl& c) {
  if (!storage_) return;
  // One row of the colour is built and written to every line, so the storage's own conversion
  // applies.
  std::vector<BMM_Color_fl> row(static_cast<size_t>(Width()), c);
  for (int y = 0; y < Height(); ++y) storage_->PutPixels(0, y, Width(), row.data());
}

int Bitmap::RefreshWindow(void*) {
  ++refreshes_;
  return storage_ ? 1 : 0;
}

// Goes through the manager and not plain delete, so that the live count stays right.
void Bitmap::DeleteThis() { TheManager->DelBitmap(this); }

Bitmap* BitmapManager::NewBitmap() {
  ++live_;
  return new Bitmap();
}

Bitmap* BitmapManager::Create(BitmapInfo* bi) {
  // Rejects bad sizes and types before a Bitmap exists, so a failed request doesn't change the
  // live count. These are the conditions Bitmap::Create tests, which is why its result isn't
  // checked below.
  if (!bi || bi->Width() == 0 || bi->Height() == 0 || !knownType(static_cast<UINT>(bi->Type()))) return nullptr;
  Bitmap* bm = NewBitmap();
  bm->Create(bi);
  return bm;
}

Bitmap* BitmapManager::Create(BitmapStorage* storage) {
  if (!storage) return nullptr;
  Bitmap* bm = NewBitmap();
  bm->SetStorage(storage);
  return bm;
}

BOOL BitmapManager::DelBitmap(Bitmap* bm) {
  if (!bm) return FALSE;
  --live_;
  delete bm;
  return TRUE;
}

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
  // Set first, so that every early return reports a failure.
  if (status) *status = BMMRES_FILENOTFOUND;
  if (!bi) return nullptr;
  // A proxy request reads the file's proxy when bitmap proxies are on; the bitmap is named after it.
  IBitmapProxyManager* proxies = IBitmapProxyManager::GetInstance();
  const MCHAR* proxy =
      bi->TestFlags(MAP_PROXY_REQUEST) && proxies->GetGlobalProxyEnable() ? proxies->findProxy(bi->Name()) : nullptr;
  for (const Image& im : images_) {
    // The search uses the requested name even when a proxy was found. If a name was registered
    // twice, the first entry wins.
    if (im.name != MSTR(bi->Name())) continue;
    // Works on a copy: the proxy name and float type go to the new bitmap, while the caller's info
    // receives only the width and height.
    BitmapInfo info = *bi;
    if (proxy) info.SetName(proxy);
    info.SetWidth(static_cast<WORD>(im.width));
    info.SetHeight(static_cast<WORD>(im.height));
    info.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = Create(&info);
    if (!bm) return nullptr;
    bm->Fill(im.colour);
    bi->SetWidth(info.Width());
    bi->SetHeight(info.Height());
    if (status) *status = BMMRES_SUCCESS;
    return bm;
  }
  return nullptr;
}

void BitmapManager::registerImage(const MCHAR* name, int width, int height, const BMM_Color_fl& colour) {
  images_.push_back({MSTR(name), width, height, colour});
}

void BitmapManager::unregisterImages() { images_.clear(); }

PBBitmap::~PBBitmap() {
  if (bm) bm->DeleteThis();
}

void PBBitmap::Load() {
  // An existing bitmap is kept. After a failed load bm stays null, so the next call tries again.
  if (bm) return;
  bm = TheManager->Load(&bi);
}

void PBBitmap::SetBitmap(Bitmap* b) {
  // The previous bitmap is owned and deleted, except when the same pointer is set again, which
  // would leave bm dangling.
  if (bm && bm != b) bm->DeleteThis();
  bm = b;
}

PBBitmap* PBBitmap::Clone() {
  PBBitmap* c = new PBBitmap(bi);
  // The clone gets its own Bitmap on the same storage, so either can be deleted first, but pixels
  // written through one show in the other.
  if (bm && bm->Storage()) c->bm = TheManager->Create(bm->Storage());
  return c;
}
