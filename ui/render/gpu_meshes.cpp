/*
 * Builds and caches the vertex buffers for meshes and particle batches, one GpuMesh per id. On
 * first use a mesh is classed as crisp or smooth by counting how many triangles share each edge.
 * Crisp meshes keep their indices, while smooth ones are expanded into separate triangles with
 * extra bands along the outline. Both are also cut into pieces with bounding boxes, so that a
 * caller can draw only some of them. Later calls just stamp the frame, which evict reads to drop
 * stale entries. All calls that touch GL need the context current.
 */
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
    // Only crisp meshes have an index buffer.
    if (g.ibo) gl_.DeleteBuffers(1, &g.ibo);
}

void GpuMeshes::evict(std::uint64_t frame, std::uint64_t frames) {
    for (auto* m : {&meshes_, &batches_})
        for (auto it = m->begin(); it != m->end();) {
            // The entry's own frame counts as age 0: at frame 100 with `frames` 60, one last drawn
            // at 40 stays and one at 39 goes.
            if (it->second.owner.expired() || frame - it->second.last_frame > frames) {
                release(it->second);
                it = m->erase(it);
            } else {
                ++it;
            }
        }
}

namespace {

// An index past the end yields the origin instead of reading outside the array.
Point corner(const Mesh& m, std::uint32_t i) { return i < m.positions().size() ? m.positions()[i] : Point{}; }
Mesh::Color colour(const Mesh& m, std::uint32_t i) { return i < m.colors().size() ? m.colors()[i] : Mesh::Color{}; }

// How many triangles use each edge, by its ends' bits: an edge used once lies on the outline.
class EdgeUses {
public:
    explicit EdgeUses(const Mesh& m) {
        const auto& idx = m.indices();
        uses_.reserve(idx.size());
        // Stopping at t + 2 leaves out an incomplete triangle at the end; the other loops over
        // indices do the same, so the counts agree.
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3)
            for (int k = 0; k < 3; ++k) ++uses_[key(corner(m, idx[t + k]), corner(m, idx[t + (k + 1) % 3]))];
    }
    bool outline(Point a, Point b) const {
        const auto it = uses_.find(key(a, b));
        return it != uses_.end() && it->second == 1;
    }

private:
    using Key = std::array<std::uint32_t, 4>;
    struct Hash {
        std::size_t operator()(const Key& e) const {
            Hasher h;
            for (std::uint32_t v : e) h.add(static_cast<std::uint64_t>(v));
            return static_cast<std::size_t>(h.h);
        }
    };
    // Edges match by coordinates and not by index, so triangles that repeat a shared corner as
    // separate vertices still count as joined. Sorting the ends makes a to b equal b to a.
    static Key key(Point a, Point b) {
        // Adding 0.0f turns -0.0 into +0.0, whose bits would otherwise differ for the same place.
        auto bits = [](Point q) { return std::pair{std::bit_cast<std::uint32_t>(q.x + 0.0f), std::bit_cast<std::uint32_t>(q.y + 0.0f)}; };
        auto ka = bits(a), kb = bits(b);
        if (kb < ka) std::swap(ka, kb);
        return {ka.first, ka.second, kb.first, kb.second};
    }
    std::unordered_map<Key, std::uint32_t, Hash> uses_;
};

// Pixel art (every corner on a whole unit, every outline edge along an axis) is drawn crisp: its
// edges fall on pixel edges, and bands round every run would cost several times its own vertices.
bool is_crisp(const Mesh& m, const EdgeUses& uses) {
    const auto& pos = m.positions();
    const auto& idx = m.indices();
    if (!std::all_of(pos.begin(), pos.end(), [](Point q) { return q.x == std::floor(q.x) && q.y == std::floor(q.y); })) return false;
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const Point a = corner(m, idx[t + k]), b = corner(m, idx[t + (k + 1) % 3]);
            // Slanted edges are allowed inside: a rectangle's diagonal is used by two triangles
            // and so is not outline.
            if (a.x != b.x && a.y != b.y && uses.outline(a, b)) return false;
        }
    return true;
}

// A crisp mesh's corners: position and colour.
std::vector<float> crisp_vertices(const Mesh& m) {
    std::vector<float> data;
    data.reserve(m.positions().size() * 6);
    for (std::uint32_t i = 0; i < m.positions().size(); ++i) {
        const Mesh::Color c = colour(m, i);
        data.insert(data.end(), {m.positions()[i].x, m.positions()[i].y, c[0], c[1], c[2], c[3]});
    }
    return data;
}

constexpr std::size_t kPieceTriangles = 64;

// Piece `t / kPieceTriangles` takes in triangle t, which starts at `first` and runs to `end`.
void add_to_pieces(std::vector<GpuMesh::Piece>& pieces, std::size_t t, GLint first, GLint end, const Point (&q)[3]) {
    // Triangles 0, 64, 128 and so on open a new piece, so calls must come in order starting from
    // triangle 0. The box starts at a real corner, since starting from zeros would stretch it to
    // the origin.
    if (t % kPieceTriangles == 0) pieces.push_back({first, 0, q[0].x, q[0].y, q[0].x, q[0].y});
    GpuMesh::Piece& piece = pieces.back();
    piece.count = end - piece.first;
    for (const Point& c : q)
        piece.x0 = std::min(piece.x0, c.x), piece.y0 = std::min(piece.y0, c.y), piece.x1 = std::max(piece.x1, c.x),
        piece.y1 = std::max(piece.y1, c.y);
}

void crisp_pieces(const Mesh& m, std::vector<GpuMesh::Piece>& pieces) {
    const auto& idx = m.indices();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Point q[3] = {corner(m, idx[t]), corner(m, idx[t + 1]), corner(m, idx[t + 2])};
        // Positions here count indices: triangle 64 starts at index 192.
        add_to_pieces(pieces, t / 3, static_cast<GLint>(t), static_cast<GLint>(t + 3), q);
    }
}

// Separate triangles, each vertex holding its whole triangle, which corner it is and which of its
// edges lie on the outline; each outline edge gets a band a pixel wide outside it.
std::vector<float> smooth_vertices(const Mesh& m, const EdgeUses& uses, std::vector<GpuMesh::Piece>& pieces) {
    const auto& idx = m.indices();
    constexpr std::size_t kFloats = 20;  // three corners, three colours, this corner, the outline
    std::vector<float> data;
    // Room for the plain triangles only; the outline bands make the vector grow further.
    data.reserve(idx.size() / 3 * 3 * kFloats);
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Point q[3] = {corner(m, idx[t]), corner(m, idx[t + 1]), corner(m, idx[t + 2])};
        const Mesh::Color c[3] = {colour(m, idx[t]), colour(m, idx[t + 1]), colour(m, idx[t + 2])};
        // Bit k stands for the edge from corner k to the next: 5 means edges 0 and 2 are outline.
        int outline = 0;
        for (int k = 0; k < 3; ++k)
            if (uses.outline(q[k], q[(k + 1) % 3])) outline |= 1 << k;
        auto vertex = [&](int id) {
            data.insert(data.end(), {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y});
            for (const Mesh::Color& cc : c) data.insert(data.end(), cc.begin(), cc.end());
            data.insert(data.end(), {static_cast<float>(id), static_cast<float>(outline)});
        };
        const auto first = static_cast<GLint>(data.size() / kFloats);
        for (int k = 0; k < 3; ++k) vertex(k);
        // Ids 0 to 2 are the triangle's corners. Each outline edge adds two triangles over four
        // band corners, with ids from 3 + 4k: edge 2 uses 11 to 14. A lone triangle thus yields 3
        // + 18 = 21 vertices.
        for (int k = 0; k < 3; ++k)
            if (outline & (1 << k))
                for (int j : {0, 1, 2, 0, 2, 3}) vertex(3 + 4 * k + j);
        add_to_pieces(pieces, t / 3, first, static_cast<GLint>(data.size() / kFloats), q);
    }
    return data;
}

}  // namespace

// Sizes {2, 4} make 6 floats per vertex: a stride of 24 bytes with attributes at offsets 0 and 8.
// The vertex array is left bound, which mesh relies on.
GLsizei GpuMeshes::upload(GpuMesh& g, const std::vector<float>& data, std::initializer_list<int> sizes) {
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
}

// The shader fades a smooth mesh's outline by the distance to it, so the outline is smooth while
// edges shared inside the mesh are neither faded nor drawn twice.
GpuMesh& GpuMeshes::mesh(const std::shared_ptr<const Mesh>& shared, std::uint64_t frame, std::size_t& uploads) {
    const Mesh& m = *shared;
    // The reference stays valid while other entries are added, because unordered_map does not move
    // its elements; evict may end it.
    auto [it, inserted] = meshes_.try_emplace(m.id());
    GpuMesh& g = it->second;
    if (inserted) {
        g.owner = shared;
        const EdgeUses uses(m);
        if (is_crisp(m, uses)) {
            const auto& idx = m.indices();
            upload(g, crisp_vertices(m), {2, 4});
            gl_.GenBuffers(1, &g.ibo);
            // This binding is recorded in the vertex array still bound from upload, so binding
            // that array later brings the indices along.
            gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(), GL_STATIC_DRAW);
            g.count = static_cast<GLsizei>(idx.size() / 3 * 3);
            g.crisp = true;
            crisp_pieces(m, g.pieces);
        } else {
            // The sizes must add up to the 20 floats that smooth_vertices writes per vertex, in
            // the same order.
            g.count = upload(g, smooth_vertices(m, uses, g.pieces), {2, 2, 2, 4, 4, 4, 2});
        }
        ++uploads;
    }
    g.last_frame = frame;
    return g;
}

GpuMesh& GpuMeshes::batch(const std::shared_ptr<const ParticleBatch>& shared, std::uint64_t frame, std::size_t& uploads) {
    const ParticleBatch& b = *shared;
    auto [it, inserted] = batches_.try_emplace(b.id());
    GpuMesh& g = it->second;
    if (inserted) {
        g.owner = shared;
        // The four attributes of four floats below cover a particle exactly, at byte offsets 0,
        // 16, 32 and 48.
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
            // Advances once per instance, so the count is of particles and not of vertices.
            gl_.VertexAttribDivisor(i, 1);
        }
        g.count = static_cast<GLsizei>(b.particles().size());
        ++uploads;
    }
    g.last_frame = frame;
    return g;
}

}  // namespace ui::detail
