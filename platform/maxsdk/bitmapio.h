// The host's image I/O devices and bitmap proxies: the device list that finds the device of
// a file by its extension, device instances with the interfaces they answer (the PSD device
// answers the layered-image interface, which reads the layer names of a file), and the
// bitmap proxy manager's global switch.
#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"

#define LAYERED_BITMAP_IO_INTERFACE Interface_ID(0x296b79ec, 0x73e11944)

// What a device of layered images answers about a file.
class ILayeredBitmapIO : public BaseInterface {
 public:
  Interface_ID GetID() override { return LAYERED_BITMAP_IO_INTERFACE; }
  // Whether the file exists and is a layered image this device reads.
  virtual bool AcceptsFile(const MCHAR* fileName) = 0;
  virtual int GetLayerCount(const MCHAR* fileName) = 0;
  // The name of layer index (from 0, bottom first); empty when there is none.
  virtual MSTR GetLayerName(const MCHAR* fileName, int index) = 0;
};

// An instance of a device; the caller deletes it with DeleteThis.
class BitmapIO : public MaxHeapOperators {
 public:
  virtual ~BitmapIO();
  virtual BaseInterface* GetInterface(Interface_ID /*id*/) { return nullptr; }
  virtual void DeleteThis() { delete this; }
  // Counts the instances alive, so that tests see every instance deleted.
  static int liveInstances();

 protected:
  BitmapIO();
  BitmapIO(const BitmapIO&) = delete;
  BitmapIO& operator=(const BitmapIO&) = delete;
};

// One device: its name, the extensions it reads (lower case, without the dot) and its maker.
struct BitmapIODesc {
  MSTR name;
  std::vector<std::u16string> extensions;
  BitmapIO* (*create)() = nullptr;
};

// The devices of the bitmap manager: BMP, EXR, HDR, JPG, PNG, TGA, TIF and PSD.
class BitmapIOList {
 public:
  BitmapIOList();
  int Count() const { return int(devices_.size()); }
  const BitmapIODesc& operator[](int i) const { return devices_[size_t(i)]; }
  // The device whose extensions include the name's (after its last '.', without regard to
  // case), or -1.
  int FindDeviceFromFilename(const MCHAR* fileName) const;
  // A new instance of device index, or null for an index out of range.
  BitmapIO* CreateDevInstance(int index) const;

 private:
  std::vector<BitmapIODesc> devices_;
};

BitmapIOList& TheBitmapIOList();

// The layer names of a PSD (or PSB) file, bottom layer first; false when the file cannot be
// read or is no layered PSD. Every length is checked against the bytes there are, so a
// damaged file gives false, never a read out of bounds.
bool readPsdLayerNames(const MCHAR* fileName, std::vector<std::string>& names);
bool readPsdLayerNamesFromBytes(const unsigned char* data, size_t size, std::vector<std::string>& names);

// The bitmap proxy manager: when proxies are on, a bitmap loaded with MAP_PROXY_REQUEST set
// is read from its proxy file (registered per file name by tests or the scene), and the
// loaded bitmap's info carries the proxy's name.
class IBitmapProxyManager {
 public:
  static IBitmapProxyManager* GetInstance();
  bool GetGlobalProxyEnable() const { return enabled_; }
  void SetGlobalProxyEnable(bool on) { enabled_ = on; }
  void addProxy(const MCHAR* fileName, const MCHAR* proxyName);
  // The proxy of a file name, or null.
  const MCHAR* findProxy(const MCHAR* fileName) const;
  void reset();

 private:
  bool enabled_ = false;
  std::vector<std::pair<MSTR, MSTR>> proxies_;
};
