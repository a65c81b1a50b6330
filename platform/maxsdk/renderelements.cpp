// The render-element manager.
#include "platform/maxsdk/renderelements.h"

#include <algorithm>

// Successful calls append at the end, so call order is index order. With duplicates refused, one
// erase in RemoveRenderElement drops an element completely.
BOOL IRenderElementMgr::AppendMergedRenderElement(IRenderElement* element) {
  if (!element || std::find(elements_.begin(), elements_.end(), element) != elements_.end()) return FALSE;
  elements_.push_back(element);
  return TRUE;
}

// Later elements move down one index after the erase; the element itself is not deleted.
BOOL IRenderElementMgr::RemoveRenderElement(IRenderElement* element) {
  auto it = std::find(elements_.begin(), elements_.end(), element);
  if (it == elements_.end()) return FALSE;
  elements_.erase(it);
  return TRUE;
}

// The range is tested while index is signed, because -1 cast to size_t would be huge.
IRenderElement* IRenderElementMgr::GetRenderElement(int index) {
  return index >= 0 && index < NumRenderElements() ? elements_[static_cast<size_t>(index)] : nullptr;
}
