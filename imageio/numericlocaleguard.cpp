// The thread-local numeric locale switch.
#include "imageio/numericlocaleguard.h"

#include <cstring>

NumericLocaleGuard::NumericLocaleGuard() {
  const lconv* conv = localeconv();
  // With "." already in place numeric_ stays null, and the destructor does nothing.
  if (!conv || !conv->decimal_point || std::strcmp(conv->decimal_point, ".") == 0) return;
  locale_t current = uselocale(nullptr);
  locale_t copy = duplocale(current);
  if (!copy) return;
  // On success newlocale takes over copy, so only the failure path frees it.
  locale_t numeric = newlocale(LC_NUMERIC_MASK, "C", copy);
  if (!numeric) {
    freelocale(copy);
    return;
  }
  previous_ = uselocale(numeric);
  numeric_ = numeric;
}

NumericLocaleGuard::~NumericLocaleGuard() {
  if (!numeric_) return;
  // Switched back first: a locale still in use must not be freed.
  uselocale(previous_);
  freelocale(numeric_);
}
