#pragma once
// The damage tracker (internal to the renderer, no GL): what each drawn primitive of a frame is
// drawn from and the device box it covers, paired with the last frame's in paint order; the
// unpaired ones of either frame are the boxes to redraw. It also says which backdrop blurs may
// draw the result they kept, since nothing beneath them within their reach changed.
#include <cstdint>
#include <span>
#include <vector>

#include "ui/render/box.hpp"
#include "ui/render/group_runs.hpp"
#include "ui/scene/scene.hpp"

namespace ui::detail {

// The boxes a frame redraws: few, since each is a pass over the frame's draw lists. A box
// joins the one it grows least when that costs little more than drawing both apart.
class Damage {
public:
    static constexpr std::size_t kMaxBoxes = 4;
    // Boxes left once opaque boxes over them are cut out: each is a pass, but spares a large area.
    static constexpr std::size_t kMaxCutBoxes = 12;
    static constexpr std::int64_t kJoinSlack = 64 * 64;

    void clear() { boxes_.clear(); }
    const std::vector<Box>& boxes() const { return boxes_; }
    bool empty() const { return boxes_.empty(); }
    std::int64_t area() const {
        std::int64_t a = 0;
        for (const Box& b : boxes_) a += b.area();
        return a;
    }
    Box bounds() const {
        Box u;
        for (const Box& b : boxes_) u = u.unite(b);
        return u;
    }
    bool intersects(const Box& box) const {
        return std::any_of(boxes_.begin(), boxes_.end(), [&](const Box& b) { return b.intersects(box); });
    }
    void add(const Box& box) {
        if (box.empty()) return;
        if (!boxes_.empty() && boxes_.back().contains(box)) return;
        std::size_t best = boxes_.size();
        std::int64_t least = 0;
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            const std::int64_t growth = boxes_[i].unite(box).area() - boxes_[i].area() - box.area();
            if (best == boxes_.size() || growth < least) best = i, least = growth;
        }
        if (best < boxes_.size() && (least <= kJoinSlack || boxes_.size() >= kMaxBoxes)) {
            boxes_[best] = boxes_[best].unite(box);
            settle(best);
        } else {
            boxes_.push_back(box);
        }
    }
    void collapse() {
        const Box u = bounds();
        boxes_.clear();
        if (!u.empty()) boxes_.push_back(u);
    }
    // Leaves `hole` out where that spares a real area and the pieces stay few.
    void cut(const Box& hole);

private:
    // A grown box swallows the ones it now overlaps, so their overlap is not drawn twice.
    void settle(std::size_t i) {
        for (bool again = true; again;) {
            again = false;
            for (std::size_t j = 0; j < boxes_.size(); ++j)
                if (j != i && boxes_[i].intersects(boxes_[j])) {
                    boxes_[i] = boxes_[i].unite(boxes_[j]);
                    boxes_.erase(boxes_.begin() + static_cast<std::ptrdiff_t>(j));
                    if (j < i) --i;
                    again = true;
                    break;
                }
        }
    }
    std::vector<Box> boxes_;
};

// What a primitive draws from, its own part: its data, clip and the opacities it is faded by.
std::uint64_t primitive_hash(const Primitive& p, const std::vector<OpacityGroup>& groups);

class DamageTracker {
public:
    // A frame is told in paint order: every primitive of the scene, and for those that draw
    // anything the box they cover, then finish().
    void begin();
    void add_primitive(std::uint64_t hash) { prim_hash_.push_back(hash); }
    // A backdrop blur item: the pixels it reads (empty when it draws nothing), and the region it
    // draws with how far a change beneath reaches into its result (none: only ever kept whole).
    void add_blur(const Box& reach, const Box& region = {}, int grow = 0) {
        blur_reach_.push_back(reach), blur_region_.push_back(region), blur_grow_.push_back(grow);
    }
    // The primitive added last draws within `box`; `blur` is its blur item + 1, or 0; `opaque`
    // (and `opaque_too`) is where it covers every pixel fully, whatever lies beneath.
    void add_drawn(const Box& box, std::uint32_t blur, const Box& opaque = {}, const Box& opaque_too = {});
    // A member of a group drawn into a layer draws the same only while the whole run does.
    void finish(const GroupRuns& runs, const std::vector<OpacityGroup>& groups);

    // The boxes where this frame differs from the last; `last_kept[i]` says whether the last
    // frame's blur item i kept its result.
    void compare(std::span<const char> last_kept);
    // Leaves out of the damage what an unchanged opaque box covers, where nothing over it changed.
    void cut_hidden();
    // Everything is redrawn: the window is the damage and no blur draws what it kept.
    void redraw_all(const Box& window);
    // This frame becomes the one the next is compared with.
    void end();

    Damage& damage() { return damage_; }
    // Per blur item: the last frame's blur whose kept result it draws, or -1.
    const std::vector<std::int32_t>& blur_from_last() const { return blur_from_last_; }
    // Per blur item drawing from the last frame's: the part of its region worked out again, as
    // something beneath changed near it (empty when its whole result holds).
    const std::vector<Box>& blur_part() const { return blur_part_; }

private:
    struct Drawn {
        std::uint64_t hash;
        Box box;
    };
    struct Occluder {
        std::uint32_t entry;  // this frame's drawn entry
        Box box;
        bool usable = false;  // unchanged, and no blur of either frame reads within it
        bool clean = false;   // no change is left within it once hidden parts are left out
    };
    // Past this area an opaque box is worth holding changes beneath it against.
    static constexpr std::int64_t kOccluderArea = 32 * 32;
    void find_occluders();
    // Adds a changed entry's box to the damage less what usable occluders over it hide.
    void add_visible(const Box& box, std::size_t entry, bool last);
    void keep_blurs(std::span<const char> last_kept);
    void redraw_stale_reach();

    std::vector<Drawn> drawn_, last_drawn_;
    std::vector<std::uint64_t> prim_hash_;   // per primitive of the scene: its own data
    std::vector<std::uint32_t> drawn_prim_;  // per drawn entry: its primitive
    std::vector<Box> blur_reach_, blur_region_, blur_part_, last_blur_reach_;
    std::vector<Occluder> occluders_;
    std::vector<std::uint32_t> unpaired_;
    std::vector<Box> pieces_, cut_;
    std::vector<int> blur_grow_;
    // Per drawn entry: its blur item + 1, or 0 when it is no blur; the last frame's the same.
    std::vector<std::uint32_t> drawn_blur_, last_drawn_blur_;
    std::vector<std::uint32_t> partner_;  // per drawn entry: the last frame's entry it pairs with, or n
    std::vector<std::int32_t> blur_from_last_;
    std::vector<std::uint64_t> run_hash_;
    Damage damage_;
    // Pairing this frame's entries with the last one's: the last frame's, sorted by hash.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash_;
    std::vector<std::uint32_t> cursor_;
    std::vector<char> matched_;
    std::vector<Box> stale_reach_, changed_before_, removed_boxes_;
};

}  // namespace ui::detail
