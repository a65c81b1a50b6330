// Kernel handle objects of the stand-in: every HANDLE points at a HandleObject.
#pragma once

#include "platform/win32/win32types.h"

namespace win32 {

// Base of every object a HANDLE refers to; CloseHandle deletes it through the
// virtual destructor. Waitable objects override wait().
class HandleObject {
 public:
  HandleObject();  // enters the object in the table of live handles
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;
  virtual ~HandleObject();
  // Waits up to ms milliseconds (INFINITE for no bound); WAIT_OBJECT_0 or WAIT_TIMEOUT.
  virtual DWORD wait(DWORD ms);
};

// The live object behind h, or null for a closed, unknown or pseudo handle.
HandleObject* handleObject(HANDLE h);

}  // namespace win32
