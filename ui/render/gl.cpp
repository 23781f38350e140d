/*
 * Looks up the OpenGL entry points by name, then uses them to make a texture the colour output of
 * a framebuffer, so load must succeed first.
 */
#include "ui/render/gl.hpp"

namespace ui {

base::Result<void> GlApi::load(const GlGetProc& get_proc) {
#define NB_GL_LOAD(type, name)                                                          \
    name = reinterpret_cast<type>(get_proc("gl" #name));                                \
    if (!name) return base::fail("OpenGL function gl{} is missing", #name);
    // Stops at the first name not found, leaving the pointers before it set and those after it
    // untouched.
    NB_GL_FUNCTIONS(NB_GL_LOAD)
#undef NB_GL_LOAD
    return {};
}

void GlApi::color_target(GLuint fbo, GLuint texture, GLsizei w, GLsizei h, GLenum internal_format, GLenum format, GLenum type,
                         GLint filter, bool clamp_to_edge) const {
    BindTexture(GL_TEXTURE_2D, texture);
    // Null data reserves storage with undefined contents until something is drawn or cleared.
    TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), w, h, 0, format, type, nullptr);
    // The default minifying filter expects mipmaps, and only level 0 is given here.
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (clamp_to_edge) {
        TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Texture and framebuffer both stay bound on return.
    BindFramebuffer(GL_FRAMEBUFFER, fbo);
    FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

}  // namespace ui
