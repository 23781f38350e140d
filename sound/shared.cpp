/*
 * Passes cues between two threads through counters that only grow. Each end has one holder at a
 * time, claimed in take and given back by the destructor.
 */
#include "sound/shared.hpp"

namespace sound {

std::optional<CueWriter> CueWriter::take(std::shared_ptr<CueRing> ring) {
    if (!ring || ring->writer_held.exchange(true, std::memory_order_acq_rel)) return std::nullopt;
    return CueWriter(std::move(ring));
}

CueWriter::~CueWriter() {
    // A moved-from end has no ring and must not free the claim.
    if (ring_) ring_->writer_held.store(false, std::memory_order_release);
}

bool CueWriter::push(Cue cue) {
    CueRing& r = *ring_;
    const std::uint64_t w = r.write_count.load(std::memory_order_relaxed);
    // The acquire pairs with pop's release, so a slot is reused only after its cue was copied out.
    if (w - r.read_count.load(std::memory_order_acquire) >= CueRing::kSize) return false;
    r.slots[w & CueRing::kMask] = cue;
    // Stored after the slot, so a reader that sees the count also sees the cue.
    r.write_count.store(w + 1, std::memory_order_release);
    return true;
}

std::optional<CueReader> CueReader::take(std::shared_ptr<CueRing> ring) {
    if (!ring || ring->reader_held.exchange(true, std::memory_order_acq_rel)) return std::nullopt;
    return CueReader(std::move(ring));
}

CueReader::~CueReader() {
    if (ring_) ring_->reader_held.store(false, std::memory_order_release);
}

bool CueReader::pop(Cue& out) {
    CueRing& r = *ring_;
    const std::uint64_t rd = r.read_count.load(std::memory_order_relaxed);
    if (r.write_count.load(std::memory_order_acquire) == rd) return false;
    out = r.slots[rd & CueRing::kMask];
    r.read_count.store(rd + 1, std::memory_order_release);
    return true;
}

}  // namespace sound
