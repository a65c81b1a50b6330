// Makes numbers read and print with a "." decimal point on the calling thread for the
// guard's lifetime, whatever the process's numeric locale is: the extra-attribute text must
// parse the same in every locale. The change is made to this thread's locale only, so other
// threads that format or parse numbers meanwhile are not affected.
#pragma once

#include <locale.h>

class NumericLocaleGuard {
 public:
  // When the thread's decimal point is not ".", switches the thread to a copy of its locale
  // whose LC_NUMERIC is "C".
  NumericLocaleGuard();
  // Gives the thread back the locale it had.
  ~NumericLocaleGuard();
  NumericLocaleGuard(const NumericLocaleGuard&) = delete;
  NumericLocaleGuard& operator=(const NumericLocaleGuard&) = delete;

  // Whether this guard changed the thread's locale.
  bool changed() const { return numeric_ != nullptr; }

 private:
  locale_t previous_ = nullptr;  // the thread's locale before (LC_GLOBAL_LOCALE when it had none)
  locale_t numeric_ = nullptr;   // the locale this guard made, null when it made none
};
