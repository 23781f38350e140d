// The scan's line reader against the strict DOM reader plus the record rules: the same verdict and
// the same values on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/transcript_scan.hpp"
#include "base/json.hpp"

namespace {

using account::Line;
using base::Json;

// The record rules on a DOM value; false when the value breaks them.
bool text_member(const Json& obj, const char* key, std::optional<std::string>& out) {
    const Json* v = base::find_key(obj, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool count_member(const Json& obj, const char* key, std::uint64_t& out) {
    const Json* v = base::find_key(obj, key);
    if (!v) return true;
    if (v->is_number_unsigned()) {
        out = v->get<std::uint64_t>();
        return true;
    }
    if (v->is_number_integer() && v->get<std::int64_t>() == 0) return true;  // "-0"
    return false;
}

std::optional<Line> model(const Json& doc) {
    if (!doc.is_object()) return std::nullopt;
    Line line;
    if (!text_member(doc, "type", line.type) || !text_member(doc, "timestamp", line.timestamp) ||
        !text_member(doc, "requestId", line.request_id))
        return std::nullopt;
    const Json* m = base::find_key(doc, "message");
    if (m && !m->is_null()) {
        if (!m->is_object()) return std::nullopt;
        account::Message msg;
        if (!text_member(*m, "id", msg.id)) return std::nullopt;
        const Json* u = base::find_key(*m, "usage");
        if (u && !u->is_null()) {
            if (!u->is_object()) return std::nullopt;
            account::Tokens t;
            if (!count_member(*u, "input_tokens", t.input_tokens) || !count_member(*u, "output_tokens", t.output_tokens) ||
                !count_member(*u, "cache_creation_input_tokens", t.cache_creation_input_tokens) ||
                !count_member(*u, "cache_read_input_tokens", t.cache_read_input_tokens))
                return std::nullopt;
            msg.usage = t;
        }
        line.message = std::move(msg);
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Line> got = account::read_line(text);
    auto lenient = base::parse_json(text, base::DuplicateKeys::LastWins);
    if (!lenient) {
        if (got) std::abort();  // accepted what is no JSON
        return 0;
    }
    if (base::parse_json(text, base::DuplicateKeys::Refuse)) {
        // No repeated key anywhere: the verdicts and values must agree.
        if (got != model(*lenient)) std::abort();
    } else if (got && *got != model(*lenient)) {
        std::abort();  // repeats outside the records: the values must still agree
    }
    return 0;
}
