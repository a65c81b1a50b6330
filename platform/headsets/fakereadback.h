// What both fake runtimes do with a submitted eye texture: read it back through a
// framebuffer with glReadPixels (RGBA bytes, rows bottom-up) on the calling thread's
// context, leaving its bindings as they were, and hand the last one out.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace fakeheadset {

// The texture's level-0 size when width or height is 0 (the size is then written back).
inline void readTexture(GLuint texture, int* width, int* height, std::vector<uint8_t>* pixels) {
  GLint oldTexture = 0, oldRead = 0, oldPack = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
  glGetIntegerv(GL_PACK_ALIGNMENT, &oldPack);
  if (*width <= 0 || *height <= 0) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
  }
  pixels->assign(static_cast<size_t>(*width > 0 ? *width : 0) * static_cast<size_t>(*height > 0 ? *height : 0) * 4, 0);
  if (!pixels->empty()) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, *width, *height, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(oldRead));
    glDeleteFramebuffers(1, &fbo);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, oldPack);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(oldTexture));
}

// A submitted texture as kept: its record and pixels.
template <class Info>
struct Submitted {
  Info info{};
  std::vector<uint8_t> pixels;
  bool valid = false;

  // Copies the record, and the pixels when capacity (bytes) is enough; 0 when none.
  int copyTo(Info* out, uint8_t* buffer, int capacity) const {
    if (!valid) return 0;
    if (out) *out = info;
    if (buffer && capacity >= static_cast<int>(pixels.size())) std::memcpy(buffer, pixels.data(), pixels.size());
    return 1;
  }
};

}  // namespace fakeheadset
