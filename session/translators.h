// What the plug-in contains: every subsystem's translators and exporters, installed into
// their dispatch tables from one table when the plug-in starts. A new translator gets a row
// here; nothing else switches a part of the plug-in on or off.
#pragma once

#include <span>

namespace teskjx {

// One row: the subsystem that brings it, what it adds, and the call that installs it.
struct TranslatorInstall {
  const char* subsystem;
  const char* what;
  void (*install)();
};

// The rows in the order they are installed.
std::span<const TranslatorInstall> translatorTable();

// Runs every row of the table. Running it again changes nothing.
void installTranslators();

}  // namespace teskjx
