// What every use of libtiff starts with: the one-time set-up that silences the library's
// own messages, and the bounded-retry open.
#pragma once

struct tiff;

// Clears libtiff's four message handlers once per process; safe from any thread.
void initTIFFLibrary();
// Up to ten opens of the UTF-8 name; after a failure it stops unless errno is 22 (invalid
// argument), else waits retryDelayMs() and tries again. Null after the last failure.
tiff* openTIFFWithRetry(const char* fileName, const char* mode);
