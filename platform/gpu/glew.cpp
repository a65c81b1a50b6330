// glewInit for WGL contexts over EGL.
#include <GL/glew.h>

namespace wgl {

GLenum glewInitForWgl() {
  const GLenum result = glewInit();
  // The GL part loaded when an entry point of GL 3.0 is there.
  if (result == GLEW_ERROR_NO_GLX_DISPLAY && __glewGenFramebuffers != nullptr) return GLEW_OK;
  return result;
}

}  // namespace wgl
