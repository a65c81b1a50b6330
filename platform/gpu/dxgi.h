// DXGI as far as finding a graphics adapter goes: a factory that enumerates adapters and
// their descriptions with their LUIDs. The adapters are a list a test (or the variable
// TK_DXGI_ADAPTERS, "low:high" LUIDs separated by commas) sets; by default there is one.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/shellfolders.h"
#include "platform/win32/win32types.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
typedef const GUID& REFIID;
inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId, DeviceId, SubSysId, Revision;
  SIZE_T DedicatedVideoMemory, DedicatedSystemMemory, SharedSystemMemory;
  LUID AdapterLuid;
};

#define DXGI_ERROR_NOT_FOUND static_cast<HRESULT>(0x887A0002u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDXGIAdapter : public IUnknown {
 public:
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;

 protected:
  ~IDXGIAdapter() = default;
};

class IDXGIFactory : public IUnknown {
 public:
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;

 protected:
  ~IDXGIFactory() = default;
};

extern const GUID IID_IDXGIFactory;

HRESULT CreateDXGIFactory(REFIID iid, void** factory);

namespace dxgi {

struct AdapterConfig {
  LUID luid;
  std::u16string description;
};
// The adapters in enumeration order; an empty list restores the default adapter.
void setAdapters(const std::vector<AdapterConfig>& adapters);
// What CreateDXGIFactory answers (S_OK by default).
void setFactoryResult(HRESULT result);
// The default adapter's LUID (the fake headset runtimes use it too).
constexpr LUID kDefaultAdapterLuid = {0x0000C0DEu, 0};

}  // namespace dxgi
