#include "ui/render/gpu_meshes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "ui/render/hasher.hpp"

namespace ui::detail {

GpuMeshes::~GpuMeshes() {
    for (auto* m : {&meshes_, &batches_})
        for (auto& [id, g] : *m) release(g);
}

void GpuMeshes::release(GpuMesh& g) {
    gl_.DeleteVertexArrays(1, &g.vao);
    gl_.DeleteBuffers(1, &g.vbo);
    if (g.ibo) gl_.DeleteBuffers(1, &g.ibo);
}

void GpuMeshes::evict(std::uint64_t frame, std::uint64_t frames) {
    for (auto* m : {&meshes_, &batches_})
        for (auto it = m->begin(); it != m->end();) {
            if (frame - it->second.last_frame > frames) {
                release(it->second);
                it = m->erase(it);
            } else {
                ++it;
            }
        }
}

// A mesh is uploaded as separate triangles, each vertex holding its whole triangle and which
// of its edges lie on the mesh's outline (used by one triangle only). Each outline edge gets a
// band a pixel wide outside it, and the shader fades both by the distance to the edge, so the
// outline is smooth while edges shared inside the mesh are neither faded nor drawn twice.
GpuMesh& GpuMeshes::mesh(const Mesh& m, std::uint64_t frame, std::size_t& uploads) {
    auto [it, inserted] = meshes_.try_emplace(m.id());
    GpuMesh& g = it->second;
    if (inserted) {
        const auto& pos = m.positions();
        const auto& idx = m.indices();
        auto at = [&](std::uint32_t i) { return i < pos.size() ? pos[i] : Point{}; };
        auto bits = [](Point q) { return std::pair{std::bit_cast<std::uint32_t>(q.x + 0.0f), std::bit_cast<std::uint32_t>(q.y + 0.0f)}; };
        struct EdgeHash {
            std::size_t operator()(const std::array<std::uint32_t, 4>& e) const {
                Hasher h;
                for (std::uint32_t v : e) h.add(static_cast<std::uint64_t>(v));
                return static_cast<std::size_t>(h.h);
            }
        };
        auto edge_key = [&](Point a, Point b) {
            auto ka = bits(a), kb = bits(b);
            if (kb < ka) std::swap(ka, kb);
            return std::array<std::uint32_t, 4>{ka.first, ka.second, kb.first, kb.second};
        };
        std::unordered_map<std::array<std::uint32_t, 4>, std::uint32_t, EdgeHash> uses;
        uses.reserve(idx.size());
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3)
            for (int k = 0; k < 3; ++k) ++uses[edge_key(at(idx[t + k]), at(idx[t + (k + 1) % 3]))];
        // Pixel art (every corner on a whole unit, every outline edge along an axis) is drawn
        // crisp: its edges fall on pixel edges, and bands round every run would cost several
        // times its own vertices.
        bool crisp = std::all_of(pos.begin(), pos.end(), [](Point q) { return q.x == std::floor(q.x) && q.y == std::floor(q.y); });
        for (std::size_t t = 0; crisp && t + 2 < idx.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const Point a = at(idx[t + k]), b = at(idx[t + (k + 1) % 3]);
                if (a.x != b.x && a.y != b.y && uses[edge_key(a, b)] == 1) crisp = false;
            }
        // Floats per vertex as attributes 0, 1, ... in order.
        auto upload = [&](const std::vector<float>& data, std::initializer_list<int> sizes) {
            gl_.GenVertexArrays(1, &g.vao);
            gl_.GenBuffers(1, &g.vbo);
            gl_.BindVertexArray(g.vao);
            gl_.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
            gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
            int floats = 0;
            for (int n : sizes) floats += n;
            std::size_t offset = 0;
            GLuint a = 0;
            for (int n : sizes) {
                gl_.EnableVertexAttribArray(a);
                gl_.VertexAttribPointer(a++, n, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(floats * sizeof(float)), reinterpret_cast<const void*>(offset));
                offset += static_cast<std::size_t>(n) * sizeof(float);
            }
            return static_cast<GLsizei>(data.size() / static_cast<std::size_t>(floats));
        };
        auto colour = [&](std::uint32_t i) { return i < m.colors().size() ? m.colors()[i] : Mesh::Color{}; };
        std::vector<float> data;
        if (crisp) {
            data.reserve(pos.size() * 6);
            for (std::uint32_t i = 0; i < pos.size(); ++i) {
                const Mesh::Color c = colour(i);
                data.insert(data.end(), {pos[i].x, pos[i].y, c[0], c[1], c[2], c[3]});
            }
            upload(data, {2, 4});
            gl_.GenBuffers(1, &g.ibo);
            gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(), GL_STATIC_DRAW);
            g.count = static_cast<GLsizei>(idx.size() / 3 * 3);
            g.crisp = true;
        } else {
            constexpr std::size_t kFloats = 20;  // three corners, three colours, this corner, the outline
            data.reserve(idx.size() / 3 * 3 * kFloats);
            for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
                const Point q[3] = {at(idx[t]), at(idx[t + 1]), at(idx[t + 2])};
                const Mesh::Color c[3] = {colour(idx[t]), colour(idx[t + 1]), colour(idx[t + 2])};
                int outline = 0;
                for (int k = 0; k < 3; ++k)
                    if (uses[edge_key(q[k], q[(k + 1) % 3])] == 1) outline |= 1 << k;
                auto vertex = [&](int id) {
                    data.insert(data.end(), {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y});
                    for (const Mesh::Color& cc : c) data.insert(data.end(), cc.begin(), cc.end());
                    data.insert(data.end(), {static_cast<float>(id), static_cast<float>(outline)});
                };
                for (int k = 0; k < 3; ++k) vertex(k);
                for (int k = 0; k < 3; ++k)
                    if (outline & (1 << k))
                        for (int j : {0, 1, 2, 0, 2, 3}) vertex(3 + 4 * k + j);
            }
            g.count = upload(data, {2, 2, 2, 4, 4, 4, 2});
        }
        ++uploads;
    }
    g.last_frame = frame;
    return g;
}

GpuMesh& GpuMeshes::batch(const ParticleBatch& b, std::uint64_t frame, std::size_t& uploads) {
    auto [it, inserted] = batches_.try_emplace(b.id());
    GpuMesh& g = it->second;
    if (inserted) {
        static_assert(sizeof(Particle) == 16 * sizeof(float));
        gl_.GenVertexArrays(1, &g.vao);
        gl_.GenBuffers(1, &g.vbo);
        gl_.BindVertexArray(g.vao);
        gl_.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
        gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.particles().size() * sizeof(Particle)),
                      b.particles().data(), GL_STATIC_DRAW);
        for (GLuint i = 0; i < 4; ++i) {
            gl_.EnableVertexAttribArray(i);
            gl_.VertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(Particle), reinterpret_cast<const void*>(i * 16));
            gl_.VertexAttribDivisor(i, 1);
        }
        g.count = static_cast<GLsizei>(b.particles().size());
        ++uploads;
    }
    g.last_frame = frame;
    return g;
}

}  // namespace ui::detail
