#pragma once
// The renderer's shader programs (internal to it): compiled from the shared parts and a body,
// with the uniforms every program has and the others looked up once by name.
#include <string>
#include <unordered_map>

#include "base/error.hpp"
#include "ui/render/gl.hpp"

namespace ui::detail {

struct Program {
    GLuint id = 0;
    GLint viewport = -1, scale = -1;
    std::unordered_map<std::string, GLint> uniforms;
    GLint u(GlApi& gl, const char* name) {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        GLint loc = gl.GetUniformLocation(id, name);
        uniforms.emplace(name, loc);
        return loc;
    }
};

// A program from a vertex and a fragment body, each after the shared part and `defines`.
base::Result<Program> link(GlApi& gl, const char* vs, const char* fs, const char* defines = "");

}  // namespace ui::detail
