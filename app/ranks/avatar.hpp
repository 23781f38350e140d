#pragma once
// The leaderboard's seeded figures: a 16 x 16 pixel person (skin, hair, outfit, maybe a beard,
// sunglasses, a hat or a prop; a crown for the first place) chosen from a 64-bit seed alone, so
// one row looks the same in every frame and on every machine. Each figure is composed once,
// merged into few rectangles with its one-pixel glow outline, and kept in a cache.
//
//     auto a = ranks::avatar_for(cache, entry_seed, row == 0);
//     widgets::paint_pixel_row(a->runs, origin, 4, widgets::SpriteLook::natural(), window);
#include <array>
#include <cstdint>
#include <utility>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/widgets/containers.hpp"

namespace ranks {

struct Avatar {
    std::vector<widgets::SpriteRun> runs;
    std::vector<widgets::SpriteRun> glow;  // colour 0: the painter picks it
    bool glows = false;
    std::uint8_t head_top = 0;  // the first row holding a pixel; 0 when none does
};

// What the seed chose, in the order it is drawn.
struct AvatarLook {
    std::uint8_t skin = 0, hair = 0, body = 0, legs = 0, shoes = 0;
    bool long_outfit = false;
    std::uint8_t outfit = 0;
    std::optional<std::uint8_t> hairstyle, beard, hat, prop;
    bool crown = false, sunglasses = false, glows = false;
};

struct SpriteCell {
    bool set = false;
    std::uint32_t rgb = 0;
};
using SpriteCanvas = std::array<std::array<SpriteCell, 16>, 16>;  // [row][column]

// A shared avatar, counted without atomics: avatars live on the UI thread only.
class AvatarRef {
public:
    AvatarRef() = default;
    AvatarRef(const AvatarRef& o) : node_(o.node_) {
        if (node_) ++node_->refs;
    }
    AvatarRef(AvatarRef&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
    AvatarRef& operator=(AvatarRef o) noexcept {
        std::swap(node_, o.node_);
        return *this;
    }
    ~AvatarRef() {
        if (node_ && --node_->refs == 0) delete node_;
    }
    const Avatar& operator*() const { return node_->avatar; }
    const Avatar* operator->() const { return &node_->avatar; }
    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const AvatarRef& o) const { return node_ == o.node_; }

private:
    struct Node {
        Avatar avatar;
        std::uint32_t refs = 1;
    };
    explicit AvatarRef(Avatar a) : node_(new Node{std::move(a)}) {}
    Node* node_ = nullptr;
    friend AvatarRef avatar_for(class AvatarCache&, std::uint64_t, bool);
};

class AvatarCache {
public:
    std::size_t size() const { return map_.size(); }
    std::uint64_t composed() const { return composed_; }  // how many figures were drawn

private:
    struct Key {
        std::uint64_t seed;
        bool first;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept { return std::hash<std::uint64_t>{}(k.seed * 2 + k.first); }
    };
    std::unordered_map<Key, AvatarRef, KeyHash> map_;
    std::uint64_t composed_ = 0;
    friend AvatarRef avatar_for(AvatarCache&, std::uint64_t, bool);
};

inline constexpr std::size_t kAvatarCacheLimit = 1024;

AvatarLook avatar_look(std::uint64_t seed, bool first);
SpriteCanvas compose_avatar(const AvatarLook& look);
Avatar make_avatar(std::uint64_t seed, bool first);
// A cache holding more than the limit is emptied first; avatars a caller holds stay valid.
AvatarRef avatar_for(AvatarCache& cache, std::uint64_t seed, bool first);
// Greedy rectangles of one colour, right then down, in scan order.
std::vector<widgets::SpriteRun> merge_pixel_runs(const SpriteCanvas& canvas);

// The fixed layers, given as rectangles.
extern const std::array<widgets::SpriteRun, 17> kCrown;
extern const std::array<widgets::SpriteRun, 6> kSunglasses;

}  // namespace ranks
