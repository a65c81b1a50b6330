// GLEW as the WGL code uses it. GLEW's own glewInit loads the GL entry points and then
// initialises GLX, which a context of this WGL stand-in (an EGL context) does not have: it
// then answers GLEW_ERROR_NO_GLX_DISPLAY with every GL entry point loaded. glewInit here is
// the Windows behaviour, GL entry points and WGL extensions (reached through
// wglGetProcAddress), with GLEW_OK when they loaded.
#pragma once

#include <GL/glew.h>

namespace wgl {
GLenum glewInitForWgl();
}  // namespace wgl

#define glewInit wgl::glewInitForWgl
