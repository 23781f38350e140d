#include "ui/render/damage.hpp"

#include <algorithm>

#include "ui/render/hasher.hpp"

namespace ui::detail {

std::uint64_t primitive_hash(const Primitive& p, const std::vector<OpacityGroup>& groups) {
    Hasher h;
    h.add(static_cast<std::uint64_t>(p.data.index()));
    h.add(p.mask.bounds), h.add(p.mask.radii), h.add(p.opacity);
    for (std::uint32_t g = p.group; g != 0 && g <= groups.size(); g = groups[g - 1].parent) h.add(groups[g - 1].opacity);
    std::visit([&](const auto& d) { h.add(d); }, p.data);
    return h.h;
}

void Damage::cut(const Box& hole) {
    std::int64_t spared = 0;
    for (const Box& b : boxes_) spared += b.intersect(hole).area();
    if (spared < kJoinSlack) return;
    std::vector<Box> out;
    for (const Box& b : boxes_) pieces_outside(b, hole, [&](const Box& piece) { out.push_back(piece); });
    if (out.size() <= kMaxCutBoxes) boxes_ = std::move(out);
}

void DamageTracker::begin() { prim_hash_.clear(), drawn_.clear(), drawn_prim_.clear(), drawn_blur_.clear(), blur_reach_.clear(), blur_region_.clear(),
                              blur_grow_.clear(), occluders_.clear(); }

void DamageTracker::add_drawn(const Box& box, std::uint32_t blur, const Box& opaque, const Box& opaque_too) {
    if (box.empty() || prim_hash_.empty()) return;
    for (const Box& o : {opaque, opaque_too})
        if (o.area() >= kOccluderArea) occluders_.push_back({static_cast<std::uint32_t>(drawn_.size()), o});
    drawn_.push_back({0, box});
    drawn_prim_.push_back(static_cast<std::uint32_t>(prim_hash_.size() - 1));
    drawn_blur_.push_back(blur);
}

// A layered run's hash takes in every member's, and each member's takes in its runs'.
void DamageTracker::finish(const GroupRuns& g, const std::vector<OpacityGroup>& groups) {
    if (!g.any_layered) {
        for (std::size_t k = 0; k < drawn_.size(); ++k) drawn_[k].hash = prim_hash_[drawn_prim_[k]];
        return;
    }
    run_hash_.assign(g.runs.size(), 0);
    for (std::size_t r = 0; r < g.runs.size(); ++r) {
        Hasher h;
        h.add(static_cast<std::uint64_t>(g.runs[r].members)), h.add(groups[g.runs[r].group - 1].opacity);
        run_hash_[r] = h.h;
    }
    for (std::size_t i = 0; i < prim_hash_.size(); ++i)
        for (std::uint32_t r : g.of(i)) {
            Hasher h{run_hash_[r]};
            h.add(prim_hash_[i]);
            run_hash_[r] = h.h;
        }
    for (std::size_t k = 0; k < drawn_.size(); ++k) {
        const std::uint32_t i = drawn_prim_[k];
        Hasher h{prim_hash_[i]};
        for (std::uint32_t r : g.of(i)) h.add(run_hash_[r]);
        drawn_[k].hash = h.h;
    }
}

// Entries are paired in order (each with the next unpaired one of the same hash after the last
// pair), so every pixel outside the boxes is covered by the same primitives in the same order as
// before; the unpaired ones of either frame are the damage.
void DamageTracker::compare(std::span<const char> last_kept) {
    damage_.clear();
    const std::size_t n = last_drawn_.size();
    matched_.assign(n, 0);
    partner_.assign(drawn_.size(), static_cast<std::uint32_t>(n));
    bool sorted = false;
    std::size_t next = 0;  // the last frame's entry after the last pair
    for (std::size_t k = 0; k < drawn_.size(); ++k) {
        const Drawn& d = drawn_[k];
        std::size_t found = n;
        if (next < n && last_drawn_[next].hash == d.hash) {
            found = next;
        } else {
            if (!sorted) {
                by_hash_.resize(n);
                for (std::size_t j = 0; j < n; ++j) by_hash_[j] = {last_drawn_[j].hash, static_cast<std::uint32_t>(j)};
                std::sort(by_hash_.begin(), by_hash_.end());
                cursor_.resize(n);
                for (std::size_t j = 0; j < n; ++j) cursor_[j] = static_cast<std::uint32_t>(j);
                sorted = true;
            }
            auto lo = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::pair<std::uint64_t, std::uint32_t>{d.hash, 0});
            if (lo != by_hash_.end() && lo->first == d.hash) {
                // Entries of one hash are in frame order; those before `next` can never pair.
                std::uint32_t& c = cursor_[static_cast<std::size_t>(lo - by_hash_.begin())];
                while (c < n && by_hash_[c].first == d.hash && (by_hash_[c].second < next || matched_[by_hash_[c].second])) ++c;
                if (c < n && by_hash_[c].first == d.hash) found = by_hash_[c].second;
            }
        }
        if (found < n) {
            matched_[found] = 1;
            partner_[k] = static_cast<std::uint32_t>(found);
            next = found + 1;
        } else {
            unpaired_.push_back(static_cast<std::uint32_t>(k));
        }
    }
    find_occluders();
    for (std::uint32_t k : unpaired_) add_visible(drawn_[k].box, k, false);
    unpaired_.clear();
    for (std::size_t j = 0; j < n; ++j)
        if (!matched_[j]) add_visible(last_drawn_[j].box, j, true);
    keep_blurs(last_kept);
    redraw_stale_reach();
}

// An opaque box paired with the last frame's draws the same pixels over whatever lies beneath
// it, so a change beneath it shows only outside it. A blur beneath it could carry that change
// out past its edges, so one that reads within it makes it of no use.
void DamageTracker::find_occluders() {
    const std::size_t n = last_drawn_.size();
    auto read = [](const std::vector<Box>& reaches, const Box& b) {
        return std::any_of(reaches.begin(), reaches.end(), [&](const Box& r) { return r.intersects(b); });
    };
    for (Occluder& o : occluders_) {
        o.usable = partner_[o.entry] < n && !read(blur_reach_, o.box) && !read(last_blur_reach_, o.box);
        o.clean = o.usable;
    }
}

void DamageTracker::add_visible(const Box& box, std::size_t entry, bool last) {
    static constexpr std::size_t kMostPieces = 8;
    pieces_.assign(1, box);
    for (const Occluder& o : occluders_) {
        if (!o.usable || pieces_.size() > kMostPieces) continue;
        // Over the entry in its own frame (pairs keep both frames' order).
        if (last ? entry >= partner_[o.entry] : entry >= o.entry) continue;
        cut_.clear();
        for (const Box& b : pieces_) pieces_outside(b, o.box, [&](const Box& piece) { cut_.push_back(piece); });
        std::swap(pieces_, cut_);
    }
    for (const Box& b : pieces_) {
        damage_.add(b);
        for (Occluder& o : occluders_)
            if (o.clean && b.intersects(o.box)) o.clean = false;
    }
}

void DamageTracker::cut_hidden() {
    for (const Occluder& o : occluders_)
        if (o.clean) damage_.cut(o.box);
}

// A blur that must be worked out again reads pixels that must be drawn again first: its whole
// reach joins one box drawn in a single pass.
void DamageTracker::redraw_stale_reach() {
    if (damage_.empty() || blur_reach_.empty()) return;
    stale_reach_.clear();
    for (std::size_t b = 0; b < blur_reach_.size(); ++b) {
        if (blur_reach_[b].empty()) continue;
        if (blur_from_last_[b] < 0) stale_reach_.push_back(blur_reach_[b]);
        else if (!blur_part_[b].empty()) stale_reach_.push_back(blur_part_[b].outset(blur_grow_[b]).intersect(blur_reach_[b]));
    }
    if (std::none_of(stale_reach_.begin(), stale_reach_.end(), [&](const Box& b) { return damage_.intersects(b); })) return;
    damage_.collapse();
    Box all = damage_.bounds();
    for (bool grew = true; grew;) {
        grew = false;
        for (const Box& b : stale_reach_)
            if (all.intersects(b) && !all.contains(b)) all = all.unite(b), grew = true;
    }
    damage_.clear();
    damage_.add(all);
}

// Which blurs draw from what they kept: those paired with one of the last frame that kept its
// result, with no entry of either frame before them in paint order, unpaired or a blur worked
// out again, within their reach. Pairs keep the order of both frames, so what lies beneath such
// a blur is what lay beneath its partner. Where such entries meet only part of a wide blur's
// reach, only the part of its region they reach is worked out again (never dearer than all of
// it: it reads no more), and only that part counts as changed for what lies above it.
void DamageTracker::keep_blurs(std::span<const char> last_kept) {
    blur_from_last_.assign(blur_reach_.size(), -1);
    blur_part_.assign(blur_reach_.size(), Box{});
    const std::size_t n = last_drawn_.size();
    changed_before_.clear();
    Box changed_all;
    std::size_t removed = 0;  // the last frame's entries before the partner, looked at so far
    Box removed_all;
    removed_boxes_.clear();
    auto touch = [](const std::vector<Box>& boxes, const Box& all, const Box& reach) {
        Box t;
        if (!all.intersects(reach)) return t;
        for (const Box& x : boxes) t = t.unite(x.intersect(reach));
        return t;
    };
    for (std::size_t k = 0; k < drawn_.size(); ++k) {
        if (const std::uint32_t b = drawn_blur_[k]; b != 0) {
            const Box& reach = blur_reach_[b - 1];
            const std::uint32_t p = partner_[k];
            bool fresh = p < n && last_drawn_blur_[p] != 0 && last_drawn_blur_[p] - 1 < last_kept.size() && last_kept[last_drawn_blur_[p] - 1];
            for (; fresh && removed < p; ++removed)
                if (!matched_[removed]) removed_boxes_.push_back(last_drawn_[removed].box), removed_all = removed_all.unite(last_drawn_[removed].box);
            Box part;
            if (fresh) {
                const Box t = touch(changed_before_, changed_all, reach).unite(touch(removed_boxes_, removed_all, reach));
                const Box& region = blur_region_[b - 1];
                if (!t.empty()) part = t.outset(blur_grow_[b - 1]).intersect(region);
                if (!t.empty() && (blur_grow_[b - 1] <= 0 || part.empty() || part == region)) fresh = false;
            }
            if (fresh) {
                blur_from_last_[b - 1] = static_cast<std::int32_t>(last_drawn_blur_[p] - 1);
                blur_part_[b - 1] = part;
                if (!part.empty()) changed_before_.push_back(part), changed_all = changed_all.unite(part);
            } else {
                changed_before_.push_back(drawn_[k].box), changed_all = changed_all.unite(drawn_[k].box);
            }
        }
        if (partner_[k] == n) changed_before_.push_back(drawn_[k].box), changed_all = changed_all.unite(drawn_[k].box);
    }
}

void DamageTracker::redraw_all(const Box& window) {
    damage_.clear();
    damage_.add(window);
    blur_from_last_.assign(blur_reach_.size(), -1);
    blur_part_.assign(blur_reach_.size(), Box{});
}

void DamageTracker::end() {
    last_blur_reach_ = blur_reach_;
    std::swap(last_drawn_, drawn_);
    std::swap(last_drawn_blur_, drawn_blur_);
}

}  // namespace ui::detail
