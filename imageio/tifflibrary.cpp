// libtiff set-up and opening.
#include "imageio/tifflibrary.h"

#include <tiffio.h>

#include <atomic>
#include <cerrno>

#include "foundation/locks.h"
#include "imageio/imagedetect.h"
#include "platform/win32/windows.h"

namespace {
constexpr int kOpenAttempts = 10;
std::atomic<bool> tiffReady{false};
}  // namespace

void initTIFFLibrary() {
  if (tiffReady.load(std::memory_order_acquire)) return;
  static TUtils::PlainCriticalSection lock;
  lock.enter();
  if (!tiffReady.load(std::memory_order_relaxed)) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    tiffReady.store(true, std::memory_order_release);
  }
  lock.leave();
}

TIFF* openTIFFWithRetry(const char* fileName, const char* mode) {
  if (!fileName) return nullptr;
  for (int attempt = 1;; ++attempt) {
    errno = 0;
    if (TIFF* tif = TIFFOpen(fileName, mode)) return tif;
    if (attempt == kOpenAttempts || errno != EINVAL) return nullptr;
    int err = errno;
    Sleep(DWORD(retryDelayMs()));
    errno = err;
  }
}
