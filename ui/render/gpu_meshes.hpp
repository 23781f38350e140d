#pragma once
// Meshes and particle batches as the GPU draws them (internal to the renderer): uploaded once per
// handle, since both are immutable, and dropped when not drawn for a while.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/render/gl.hpp"
#include "ui/scene/scene.hpp"

namespace ui::detail {

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    // Runs of triangles in the mesh's order, with the box their corners span in its own
    // coordinates: a mesh that reaches far past the window (a dial turned about a centre outside
    // it) sends software GL only the runs that can show, not every vertex to be shaded and clipped.
    struct Piece {
        GLint first = 0;  // the first vertex (an index's position, when crisp)
        GLsizei count = 0;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::vector<Piece> pieces;
    bool crisp = false;  // indexed corners and colours, drawn without fading any edge
    std::uint64_t last_frame = 0;
    // The mesh or batch uploaded: once it is gone its id can never be drawn again.
    std::weak_ptr<const void> owner;
};

class GpuMeshes {
public:
    explicit GpuMeshes(GlApi& gl) : gl_(gl) {}
    ~GpuMeshes();
    GpuMeshes(const GpuMeshes&) = delete;
    GpuMeshes& operator=(const GpuMeshes&) = delete;

    // The buffers of a mesh or a batch, uploaded the first time (counted in `uploads`); marked
    // drawn in `frame`.
    GpuMesh& mesh(const std::shared_ptr<const Mesh>& m, std::uint64_t frame, std::size_t& uploads);
    GpuMesh& batch(const std::shared_ptr<const ParticleBatch>& b, std::uint64_t frame, std::size_t& uploads);
    // Drops those that no longer exist or were not drawn in the last `frames` frames.
    void evict(std::uint64_t frame, std::uint64_t frames);
    std::size_t size() const { return meshes_.size() + batches_.size(); }

private:
    void release(GpuMesh& g);
    // Floats per vertex as attributes 0, 1, ... in order; the vertices uploaded.
    GLsizei upload(GpuMesh& g, const std::vector<float>& data, std::initializer_list<int> sizes);
    GlApi& gl_;
    std::unordered_map<std::uint64_t, GpuMesh> meshes_, batches_;
};

}  // namespace ui::detail
