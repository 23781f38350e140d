#pragma once
// The renderer's shader programs (internal to it): compiled from the shared parts and a body,
// with the uniforms every program has and the others looked up once by name; and the programs,
// vertex arrays and instance buffers every frame draws with.
#include <string>
#include <unordered_map>

#include "base/error.hpp"
#include "ui/render/gl.hpp"

namespace ui::detail {

struct Program {
    GLuint id = 0;
    GLint viewport = -1, margin = -1, scale = -1;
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

struct Pipeline {
    Program quad, shadow, underline, mono, poly, mesh, crisp_mesh, particle, blur, kept_blur, layer, cached_shadow;
    // The quad shader's cheaper variants, by QuadVariant.
    Program quad_solid_border, quad_solid, quad_plain;
    // The shadow shader's, by ShadowVariant.
    Program shadow_sharp, shadow_square, shadow_band;
    // A cached shadow whose clip the scissor alone does exactly.
    Program cached_shadow_unmasked;
    // The blur's passes by their count of fetches, compiled when first used; `blur` (any count)
    // when one does not compile.
    std::unordered_map<int, Program> blur_by_taps;
    Program& blur_for(GlApi& gl, int taps);
    GLuint vao_quad = 0, vao_shadow = 0, vao_underline = 0, vao_sprite = 0, vao_empty = 0;
    GLuint vbo_quad = 0, vbo_shadow = 0, vbo_underline = 0, vbo_mono = 0, vbo_poly = 0, vbo_cache_shadow = 0;

    base::Result<void> init(GlApi& gl);
    void release(GlApi& gl);
};

}  // namespace ui::detail
