// What every use of libtiff starts with: the one-time set-up that silences the library's
// own messages, and the bounded-retry open.
#pragma once

struct tiff;

// Clears libtiff's four message handlers once per process; safe from any thread.
void initTIFFLibrary();
// Opens the UTF-8 name for libtiff in mode "r" or "w": up to ten attempts to open the file,
// stopping after a failure unless errno is 22 (invalid argument), else waiting retryDelayMs()
// and trying again. Null when the file cannot be opened or libtiff cannot read (or start) it.
tiff* openTIFFWithRetry(const char* fileName, const char* mode);
