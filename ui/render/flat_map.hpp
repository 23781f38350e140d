#pragma once
// An open-addressing hash map for the per-glyph lookups of a frame (internal to the renderer):
// linear probing over a power-of-two table, no erase, values stay where they were put until
// the table grows.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/scene/scene.hpp"

namespace ui::detail {

inline std::uint64_t hash_key(const AtlasKey& k) {
    std::uint32_t size_bits;
    std::memcpy(&size_bits, &k.size, 4);
    std::uint64_t h = k.source * 0x9e3779b97f4a7c15ull;
    h ^= (std::uint64_t{k.glyph} << 32 | size_bits) * 0xbf58476d1ce4e5b9ull;
    h ^= (std::uint64_t(k.kind) << 16 | std::uint64_t{k.subpixel_x} << 8 | k.subpixel_y) * 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

template <class V>
class KeyMap {
public:
    KeyMap() { slots_.resize(1024); }

    // The value of the key, and whether it was just made (default-constructed).
    std::pair<V*, bool> try_emplace(const AtlasKey& key) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash_key(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.used) {
                s.used = true;
                s.key = key;
                s.value = V{};
                ++size_;
                return {&s.value, true};
            }
            if (s.key == key) return {&s.value, false};
        }
    }

    const V* find(const AtlasKey& key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash_key(key) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }

    template <class F>
    void for_each(F f) const {
        for (const Slot& s : slots_)
            if (s.used) f(s.key, s.value);
    }

private:
    struct Slot {
        bool used = false;
        AtlasKey key;
        V value{};
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        size_ = 0;
        for (Slot& s : old)
            if (s.used) *try_emplace(s.key).first = std::move(s.value);
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace ui::detail
