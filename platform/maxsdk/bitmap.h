// Host bitmaps: pixel colours, BitmapInfo, storages of the host's pixel types, Bitmap with
// its window, the bitmap manager (TheManager), PBBitmap and the gamma manager.
#pragma once

#include "platform/maxsdk/strings.h"
#include "platform/win32/win32types.h"

#include <mutex>
#include <vector>

struct BMM_Color_24 {
  BYTE r, g, b;
};
struct BMM_Color_32 {
  BYTE r, g, b, a;
};
struct BMM_Color_48 {
  WORD r, g, b;
};
struct BMM_Color_64 {
  WORD r, g, b, a;
};
struct BMM_Color_fl {
  float r, g, b, a;
  BMM_Color_fl() : r(0), g(0), b(0), a(0) {}
  BMM_Color_fl(float R, float G, float B, float A) : r(R), g(G), b(B), a(A) {}
};

// Storage types.
#define BMM_NO_TYPE 0
#define BMM_GRAY_8 3
#define BMM_GRAY_16 4
#define BMM_TRUE_32 6
#define BMM_TRUE_64 7
#define BMM_TRUE_24 8
#define BMM_TRUE_48 9
#define BMM_FLOAT_RGBA_32 17
#define BMM_FLOAT_RGB_32 18
#define BMM_FLOAT_GRAY_32 19

// BitmapInfo flags and custom flags.
#define MAP_HAS_ALPHA 0x00000002u
#define MAP_PROXY_REQUEST 0x00001000u
#define BMM_CUSTOM_GAMMA 0x00000001u
#define BMM_CUSTOM_FILEGAMMA 0x00000010u

// Open modes of a storage.
#define BMM_OPEN_R 1
#define BMM_OPEN_W 2

typedef unsigned short BMMRES;
#define BMMRES_SUCCESS 0
#define BMMRES_ERRORTAKENCARE 1
#define BMMRES_FILENOTFOUND 2
#define BMMRES_INVALIDFORMAT 5

// What a bitmap is or is to be: size, type, name, gamma settings.
class BitmapInfo {
 public:
  BitmapInfo() = default;
  explicit BitmapInfo(const MCHAR* name) : name_(name) {}

  WORD Width() const { return width_; }
  WORD Height() const { return height_; }
  WORD SetWidth(WORD w) { return width_ = w; }
  WORD SetHeight(WORD h) { return height_ = h; }
  int Type() const { return type_; }
  int SetType(int t) { return type_ = t; }
  float Aspect() const { return aspect_; }
  float SetAspect(float a) { return aspect_ = a; }
  float Gamma() const { return gamma_; }
  float SetGamma(float g) { return gamma_ = g; }
  // SetFlags adds to the flags, ResetFlags removes.
  DWORD Flags() const { return flags_; }
  DWORD SetFlags(DWORD f) { return flags_ |= f; }
  DWORD ResetFlags(DWORD f) { return flags_ &= ~f; }
  BOOL TestFlags(DWORD f) const { return (flags_ & f) != 0 ? TRUE : FALSE; }
  DWORD GetCustomFlags() const { return customFlags_; }
  void SetCustomFlag(DWORD f) { customFlags_ |= f; }
  void ResetCustomFlag(DWORD f) { customFlags_ &= ~f; }
  float GetCustomGamma() const { return customGamma_; }
  void SetCustomGamma(float g) { customGamma_ = g; }
  // The file's own name and its full path (the host may have resolved it elsewhere).
  const MCHAR* Name() const { return name_.data(); }
  const MCHAR* SetName(const MCHAR* n) {
    name_ = MSTR(n);
    return name_.data();
  }
  const MCHAR* Filename() const { return name_.data(); }
  const MCHAR* Device() const { return device_.data(); }
  const MCHAR* SetDevice(const MCHAR* d) {
    device_ = MSTR(d);
    return device_.data();
  }
  // Frame of an animated source and a format-specific option (the layer of a layered file).
  int CurrentFrame() const { return frame_; }
  void SetCurrentFrame(int f) { frame_ = f; }
  int FormatOption() const { return formatOption_; }
  void SetFormatOption(int v) { formatOption_ = v; }

 private:
  WORD width_ = 0, height_ = 0;
  int type_ = BMM_TRUE_64;
  float aspect_ = 1.0f;
  float gamma_ = 1.0f;
  DWORD flags_ = 0;
  DWORD customFlags_ = 0;
  float customGamma_ = 1.0f;
  MSTR name_;
  MSTR device_;
  int frame_ = 0;
  int formatOption_ = 0;
};

class BitmapManager;

// Pixel memory of one host type: 8-bit, 16-bit integer or 32-bit float RGBA (the grey and RGB
// types keep RGBA too and answer their own type). Shared by the bitmaps connected to it. The
// pixels are read and written under a lock of their own: a renderer's threads write them while
// the host shows or saves them.
class BitmapStorage {
 public:
  explicit BitmapStorage(int type);
  virtual ~BitmapStorage() = default;
  BitmapStorage(const BitmapStorage&) = delete;
  BitmapStorage& operator=(const BitmapStorage&) = delete;

  // Allocates width x height pixels of the storage's type from bi; 1 on success.
  int Allocate(BitmapInfo* bi, BitmapManager* manager, int openMode);
  int Type() const { return type_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int MaxRGBLevel() const {
    return type_ == BMM_TRUE_64 || type_ == BMM_TRUE_48 || type_ == BMM_GRAY_16 ? 16 : (IsHighDynamicRange() ? 32 : 8);
  }
  BOOL IsHighDynamicRange() const { return type_ >= BMM_FLOAT_RGBA_32 && type_ <= BMM_FLOAT_GRAY_32; }
  BitmapInfo& GetBitmapInfo() { return bi_; }
  // Rows: 1 when all pixels were written.
  int PutPixels(int x, int y, int pixels, const BMM_Color_fl* ptr);
  int PutPixels(int x, int y, int pixels, const BMM_Color_64* ptr);
  int GetPixels(int x, int y, int pixels, BMM_Color_fl* ptr) const;
  int GetPixels(int x, int y, int pixels, BMM_Color_64* ptr) const;
  // Gamma of the storage and its table for 8-bit input.
  BOOL HasGamma() const { return hasGamma_; }
  void SetHasGamma(BOOL on) { hasGamma_ = on; }
  float Gamma() const { return gamma_; }
  void SetGamma(float g) { gamma_ = g; }
  // Rebuilds the 8-bit input table for the exponent: entry i = 255 * (i/255)^(1/exponent).
  void UpdateGammaTable(float exponent);
  const BYTE* GammaTable() const { return gammaTable_; }
  // Free-form state flags the host keeps with the storage.
  DWORD Flags() const { return flags_; }
  void SetFlags(DWORD f) { flags_ = f; }
  // Users: bitmaps connect and disconnect; the last disconnection deletes the storage.
  void Connect() { ++users_; }
  void Disconnect();
  int Users() const { return users_; }

 private:
  bool inside(int x, int y, int pixels) const;
  int type_;
  int width_ = 0, height_ = 0;
  BitmapInfo bi_;
  std::vector<float> fl_;  // float types
  std::vector<WORD> w_;    // 16-bit types
  std::vector<BYTE> b_;    // 8-bit types
  mutable std::mutex pixelLock_;
  BOOL hasGamma_ = FALSE;
  float gamma_ = 1.0f;
  BYTE gammaTable_[256];
  DWORD flags_ = 0;
  int users_ = 0;
};

BitmapStorage* BMMCreateStorage(BitmapManager* manager, UINT type);

// A bitmap: a storage seen through a window the host may show.
class Bitmap {
 public:
  int Width() const { return storage_ ? storage_->Width() : 0; }
  int Height() const { return storage_ ? storage_->Height() : 0; }
  float Aspect() const { return storage_ ? storage_->GetBitmapInfo().Aspect() : 1.0f; }
  BitmapStorage* Storage() { return storage_; }
  // Takes the storage (connects to it) and lets go of the old one.
  BOOL SetStorage(BitmapStorage* storage);
  // Replaces the storage by a new one made from bi (size and type); the window stays.
  BOOL Create(BitmapInfo* bi);
  BitmapInfo& GetBitmapInfo() { return storage_ ? storage_->GetBitmapInfo() : info_; }
  int PutPixels(int x, int y, int pixels, const BMM_Color_fl* ptr);
  int PutPixels(int x, int y, int pixels, const BMM_Color_64* ptr);
  int GetPixels(int x, int y, int pixels, BMM_Color_fl* ptr) const;
  int GetPixels(int x, int y, int pixels, BMM_Color_64* ptr) const;
  void Fill(const BMM_Color_fl& c);
  // The window: shown when the host displays the bitmap; refreshes are counted.
  HWND GetWindow() const { return window_; }
  void SetWindow(HWND hwnd) { window_ = hwnd; }
  int RefreshWindow(void* rect = nullptr);
  int RefreshCount() const { return refreshes_; }
  void SetWindowTitle(const MCHAR* title) { title_ = MSTR(title); }
  const MCHAR* GetWindowTitle() const { return title_.data(); }
  void DeleteThis();

 private:
  friend class BitmapManager;
  Bitmap() = default;
  ~Bitmap();
  BitmapStorage* storage_ = nullptr;
  BitmapInfo info_;  // when there is no storage
  HWND window_ = nullptr;
  int refreshes_ = 0;
  MSTR title_;
};

// TheManager: makes and deletes bitmaps, and counts them for tests.
class BitmapManager {
 public:
  // A new bitmap of bi's size and type (null for a zero size or an unknown type).
  Bitmap* Create(BitmapInfo* bi);
  // A new bitmap over an existing storage (shared).
  Bitmap* Create(BitmapStorage* storage);
  Bitmap* NewBitmap();
  BOOL DelBitmap(Bitmap* bm);
  // A bitmap loaded from bi's file: the stand-in knows no image formats and answers
  // BMMRES_FILENOTFOUND unless a test registered the name (registerImage).
  Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
  void registerImage(const MCHAR* name, int width, int height, const BMM_Color_fl& colour);
  void unregisterImages();
  int liveBitmaps() const { return live_; }

 private:
  struct Image {
    MSTR name;
    int width, height;
    BMM_Color_fl colour;
  };
  std::vector<Image> images_;
  int live_ = 0;
};

extern BitmapManager* TheManager;

// A bitmap parameter's value: the file's information and the loaded bitmap.
class PBBitmap {
 public:
  PBBitmap() = default;
  explicit PBBitmap(BitmapInfo& info) : bi(info) {}
  ~PBBitmap();
  PBBitmap(const PBBitmap&) = delete;
  PBBitmap& operator=(const PBBitmap&) = delete;
  void Load();
  void SetBitmap(Bitmap* b);
  PBBitmap* Clone();
  BitmapInfo bi;
  Bitmap* bm = nullptr;
};

// The host's gamma settings.
class GammaMgr {
 public:
  BOOL enable = FALSE;
  float dispGamma = 2.2f;
  float fileInGamma = 2.2f;
  float fileOutGamma = 1.0f;
  BOOL IsEnabled() const { return enable; }
  float GetDisplayGamma() const { return dispGamma; }
  float GetFileInGamma() const { return fileInGamma; }
  float GetFileOutGamma() const { return fileOutGamma; }
  void Enable(BOOL on) { enable = on; }
  void SetDisplayGamma(float g) { dispGamma = g; }
  void SetFileInGamma(float g) { fileInGamma = g; }
  void SetFileOutGamma(float g) { fileOutGamma = g; }
};

extern GammaMgr gammaMgr;
