/*
 * Turns the manifest's bytes into a Manifest by way of a parsed JSON tree. Each record, the outer
 * one and each platform's, goes through `fields`, which yields pointers in key-table order, and
 * `text`, which checks and copies the strings. The first failure ends the read, so callers get a
 * complete manifest or an error.
 */
#include <array>

#include "base/json.hpp"
#include "update/fetch.hpp"

namespace update {
namespace {

using base::Json;

// The record's field values in table order, from an object (each key once, other members
// skipped) or from an array of exactly that many values.
template <std::size_t N>
base::Result<std::array<const Json*, N>> fields(const Json& value, const std::array<std::string_view, N>& keys) {
    // The pointers lead into `value`, which must outlive the returned array.
    std::array<const Json*, N> out{};
    if (value.is_array()) {
        if (value.size() != N) return base::fail("expected an array of {} values, found {}", N, value.size());
        for (std::size_t i = 0; i < N; ++i) out[i] = &value[i];
        return out;
    }
    if (!value.is_object()) return base::fail("expected an object or an array of {} values", N);
    for (std::size_t i = 0; i < N; ++i) {
        auto it = value.find(std::string(keys[i]));
        if (it == value.end()) return base::fail("missing field `{}`", keys[i]);
        out[i] = &*it;
    }
    return out;
}

// An empty string passes; null or a number does not. Contents such as the digest's length are not
// checked here.
base::Result<std::string> text(const Json* v, std::string_view key) {
    if (!v->is_string()) return base::fail("field `{}`: expected a string", key);
    return v->get<std::string>();
}

base::Result<Entry> entry(const Json& value) {
    // The order is part of the format: in the array form the first value is the installer and the
    // second the archive. Changing it means changing the `f[...]` indexes too.
    static constexpr std::array<std::string_view, 4> keys{"installer", "archive", "signature", "sha256"};
    auto f = NB_TRY(fields(value, keys));
    Entry e;
    e.installer = NB_TRY(text(f[0], keys[0]));
    e.archive = NB_TRY(text(f[1], keys[1]));
    e.signature = NB_TRY(text(f[2], keys[2]));
    e.sha256 = NB_TRY(text(f[3], keys[3]));
    return e;
}

}  // namespace

base::Result<Manifest> read_manifest(std::string_view bytes) {
    // Repeats are refused everywhere but among the platform keys, where the later one wins.
    auto json = NB_TRY(base::parse_json(bytes, base::ParseOptions{.keys = base::DuplicateKeys::Refuse,
                                                                  .last_wins_under = "platforms"}));
    static constexpr std::array<std::string_view, 4> keys{"version", "notes", "pub_date", "platforms"};
    auto f = NB_TRY(fields(json, keys));
    Manifest m;
    m.version = NB_TRY(text(f[0], keys[0]));
    m.notes = NB_TRY(text(f[1], keys[1]));
    m.pub_date = NB_TRY(text(f[2], keys[2]));
    if (!f[3]->is_object()) return base::fail("field `platforms`: expected an object");
    for (const auto& [key, value] : f[3]->items()) {
        auto e = entry(value);
        // One malformed entry refuses the whole manifest, even if it belongs to another platform;
        // the added context names it.
        if (!e) return std::unexpected(std::move(e.error().with_context(fmt::format("platforms.{}", key))));
        m.platforms[key] = std::move(*e);
    }
    return m;
}

}  // namespace update
