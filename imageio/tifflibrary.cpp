// libtiff set-up and opening.
#include "imageio/tifflibrary.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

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
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // handlers cleared, without taking the lock. The second test, under the lock, stops a thread
  // that waited from repeating the set-up.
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
  if (!fileName || !mode) return nullptr;
  const bool writing = mode[0] == 'w';
  // The retries are for opening the file; a file libtiff cannot read is refused at once.
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    // Mode "w" creates the file or empties an existing one, before libtiff sees it.
    fd = writing ? ::open(fileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                 : ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    if (attempt == kOpenAttempts || errno != EINVAL) return nullptr;
    int err = errno;
    Sleep(DWORD(retryDelayMs()));
    errno = err;
  }
  TIFF* tif = TIFFFdOpen(fd, fileName, mode);
  // TIFFFdOpen leaves the descriptor to the caller when it fails; after success TIFFClose closes
  // it.
  if (!tif) ::close(fd);
  return tif;
}
