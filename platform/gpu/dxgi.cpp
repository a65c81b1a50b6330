// The adapter list behind CreateDXGIFactory.
#include "platform/gpu/dxgi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Hands out reference-counted factory and adapter objects built from one process-wide adapter
// list. CreateDXGIFactory makes a factory, and its EnumAdapters copies the list under configLock
// and wraps one entry in a new adapter object that keeps its own copy. The list comes from
// setAdapters or, if that was not called first, from the environment on the first enumeration.
// Each new object starts with one reference, which belongs to the caller.
const GUID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};

namespace {

std::mutex configLock;
bool configured = false;
std::vector<dxgi::AdapterConfig> adapterList;
HRESULT factoryResult = S_OK;

// The list from TK_DXGI_ADAPTERS ("low:high,low:high", hexadecimal or decimal), else one.
std::vector<dxgi::AdapterConfig> adaptersLocked() {
  // The variable is read at most once; setAdapters sets configured too, so a list set earlier
  // keeps it from being read.
  if (!configured) {
    configured = true;
    if (const char* v = std::getenv("TK_DXGI_ADAPTERS")) {
      const char* p = v;
      while (*p) {
        char* end = nullptr;
        // Base 0 takes the radix from the prefix: "0x10:1,32" gives low 16 with high 1, then low
        // 32 with high 0. Text that is no number ends the list and keeps the entries before it.
        const unsigned long low = std::strtoul(p, &end, 0);
        long high = 0;
        if (end == p) break;
        p = end;
        if (*p == ':') high = std::strtol(p + 1, const_cast<char**>(&p), 0);
        adapterList.push_back({LUID{static_cast<DWORD>(low), static_cast<LONG>(high)}, u"Adapter"});
        if (*p == ',')
          p++;
        else
          break;
      }
    }
  }
  if (adapterList.empty()) return {{dxgi::kDefaultAdapterLuid, u"Mesa llvmpipe"}};
  return adapterList;
}

// The reference count of a COM object, deleted with its last reference.
template <class Interface, class Derived>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    // The interfaces' destructors are protected and not virtual, so the delete must go through the
    // final class. The count is returned from a local because refs_ is gone by then.
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class Adapter final : public RefCounted<IDXGIAdapter, Adapter> {
 public:
  explicit Adapter(const dxgi::AdapterConfig& c) : config_(c) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    std::memset(desc, 0, sizeof *desc);
    // At most 127 characters are copied, so the memset above leaves a terminating zero in the
    // 128-element array.
    const size_t n = std::min<size_t>(config_.description.size(), 127);
    std::copy_n(config_.description.data(), n, desc->Description);
    desc->AdapterLuid = config_.luid;
    return S_OK;
  }

 private:
  dxgi::AdapterConfig config_;
};

class Factory final : public RefCounted<IDXGIFactory, Factory> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IDXGIFactory) {
      AddRef();
      *out = static_cast<IDXGIFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    if (!adapter) return E_INVALIDARG;
    *adapter = nullptr;
    std::vector<dxgi::AdapterConfig> list;
    {
      std::lock_guard<std::mutex> l(configLock);
      list = adaptersLocked();
    }
    if (index >= list.size()) return DXGI_ERROR_NOT_FOUND;
    *adapter = new Adapter(list[index]);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateDXGIFactory(REFIID iid, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  {
    std::lock_guard<std::mutex> l(configLock);
    // A result set by setFactoryResult is answered before the interface is looked at.
    if (factoryResult != S_OK) return factoryResult;
  }
  if (!(iid == IID_IDXGIFactory)) return E_NOINTERFACE;
  *factory = static_cast<IDXGIFactory*>(new Factory);
  return S_OK;
}

namespace dxgi {

void setAdapters(const std::vector<AdapterConfig>& adapters) {
  std::lock_guard<std::mutex> l(configLock);
  configured = true;
  adapterList = adapters;
}

void setFactoryResult(HRESULT result) {
  std::lock_guard<std::mutex> l(configLock);
  factoryResult = result;
}

}  // namespace dxgi
