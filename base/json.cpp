/*
 * Turns JSON text into a Json tree and back, and reads typed values out of that tree. Parsing runs
 * nlohmann's SAX parser over an iterator that counts the characters it passes; the handler builds
 * the tree itself, so a repeated key or too deep a nesting is caught while the position is still
 * known. Both parse_json overloads end in parse_with, which holds all the state of one parse. The
 * typed look-ups go through find_key, so a missing key and a non-object give the same answer. The
 * UTF-8 helpers and append_json_string work on plain bytes and need no tree.
 */
#include "base/json.hpp"

#include <iterator>
#include <memory>
#include <unordered_map>
#include <optional>
#include <vector>

namespace base {
namespace {

// An input iterator over the text that records how far the parser has read, so that errors
// found in SAX callbacks (repeated keys, depth) can name a line and column.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    // The count lives outside the iterator because the parser reads through its own copy:
    // whichever copy moves adds to the same total. The end iterator gets a null pos, as it is only
    // compared.
    TrackingIterator(const char* p, std::size_t* pos) : p_(p), pos_(pos) {}
    reference operator*() const { return *p_; }
    TrackingIterator& operator++() {
        ++p_;
        if (pos_) ++*pos_;
        return *this;
    }
    TrackingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }
    bool operator!=(const TrackingIterator& o) const { return p_ != o.p_; }

private:
    const char* p_ = nullptr;
    std::size_t* pos_ = nullptr;
};

std::string position_text(std::string_view text, std::size_t pos) {
    if (pos > text.size()) pos = text.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

// An object's members as the vector they are kept in, to index them by position.
Json::object_t::Container& members_of(Json& object) { return object.get_ref<Json::object_t&>(); }

// SAX handler that builds the tree top down. frames_ holds the containers still open, innermost
// last; key() notes where the next value goes and place() puts it there. A callback that returns
// false stops the parser, with message_ already set.
class StrictSax {
public:
    StrictSax(std::string_view text, const std::size_t* pos, DuplicateKeys keys, const std::optional<std::string>* last_wins_under)
        : text_(text), pos_(pos), keys_(keys), last_wins_under_(last_wins_under) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Runs before the value is parsed, so it only records the target: replace_ is the position of
    // an existing member, or kAbsent for a new one.
    bool key(std::string& k) {
        // ordered_json looks keys up linearly; past a few keys an index keeps huge objects linear.
        Frame& f = frames_.back();
        auto& members = members_of(*f.value);
        std::size_t found = kAbsent;
        if (f.index) {
            // The position stored for a new key is the one place() will append it at. Members are
            // never removed and a repeat is overwritten where it stands, so stored positions stay
            // right.
            auto [it, inserted] = f.index->try_emplace(k, members.size());
            if (!inserted) found = it->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == k) {
                    found = i;
                    break;
                }
            // Up to 16 members are scanned. The 17th distinct key builds the index from those 16
            // and adds itself at position 16, before its member exists.
            if (found == kAbsent && members.size() >= 16) {
                f.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                for (std::size_t i = 0; i < members.size(); ++i) f.index->emplace(members[i].first, i);
                f.index->emplace(k, members.size());
            }
        }
        if (found != kAbsent && keys_ == DuplicateKeys::Refuse && !f.last_wins) return error(fmt::format("duplicate key \"{}\"", k));
        // A repeated key keeps its first place and takes the last value, as JavaScript reads it.
        replace_ = found;
        key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            what.erase(0, close + 2);
        if (!failed_) message_ = std::move(what);
        failed_ = true;
        return false;
    }

    bool failed() const { return failed_; }
    const std::string& message() const { return message_; }
    Json take() { return std::move(root_); }

private:
    bool error(std::string what) {
        message_ = fmt::format("parse error at {}: {}", position_text(text_, *pos_), what);
        failed_ = true;
        return false;
    }

    // Returns the address of the stored value, which open() keeps in a frame. It stays good while
    // that container is open, because the parent gets no new element until the child is closed, so
    // its vector cannot reallocate.
    Json* place(Json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json* parent = frames_.back().value;
        if (parent->is_array()) {
            parent->push_back(std::move(v));
            return &parent->back();
        }
        auto& members = members_of(*parent);
        if (replace_ != kAbsent) {
            Json& slot = members[replace_].second;
            slot = std::move(v);
            return &slot;
        }
        return &members.emplace_back(std::move(key_), std::move(v)).second;
    }

    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }

    bool open(Json&& v) {
        // The root container is level 1: the 128th nested container opens with 127 frames present,
        // the 129th finds 128 and fails.
        if (frames_.size() >= static_cast<std::size_t>(kJsonMaxDepth))
            return error(fmt::format("nesting deeper than {} levels", kJsonMaxDepth));
        // Decided before `place` takes the key: objects under the named key accept repeats.
        const bool last_wins = v.is_object() && *last_wins_under_ && !frames_.empty() && frames_.back().value->is_object() &&
                               key_ == **last_wins_under_;
        // The permission belongs to this one frame. Objects nested deeper do not inherit it, and
        // objects in an array under the named key do not get it, since their parent is no object
        // and key_ would be left from earlier.
        frames_.push_back(Frame{place(std::move(v)), nullptr, last_wins});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    std::string_view text_;
    const std::size_t* pos_;
    DuplicateKeys keys_;
    const std::optional<std::string>* last_wins_under_;
    Json root_;
    struct Frame {
        Json* value;
        // Key → member position, built once an object has many members.
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
        bool last_wins = false;  // repeats allowed here though refused elsewhere
    };
    std::vector<Frame> frames_;
    std::string key_;
    // Set afresh by each key() call and read only when the parent is an object.
    std::size_t replace_ = kAbsent;
    bool failed_ = false;
    std::string message_;
};

// The handler keeps pointers to pos and last_wins_under, so both must outlive the parse; the tree
// is moved out before they go.
Result<Json> parse_with(std::string_view text, DuplicateKeys keys, const std::optional<std::string>& last_wins_under) {
    std::size_t pos = 0;
    StrictSax sax(text, &pos, keys, &last_wins_under);
    TrackingIterator first(text.data(), &pos), last(text.data() + text.size(), nullptr);
    // The first flag makes anything but whitespace after the value an error; the second keeps
    // comments an error.
    bool ok = Json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json, true, false);
    if (!ok || sax.failed()) return fail(sax.message().empty() ? std::string("invalid JSON") : sax.message());
    return sax.take();
}

}  // namespace

Result<Json> parse_json(std::string_view text, DuplicateKeys keys) {
    static const std::optional<std::string> none;
    return parse_with(text, keys, none);
}

Result<Json> parse_json(std::string_view text, const ParseOptions& options) {
    return parse_with(text, options.keys, options.last_wins_under);
}

std::string to_json(const Json& value) {
    // Indent -1 selects the compact form, and false leaves non-ASCII characters unescaped. The
    // replace handler matters because the default one throws on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_json_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The pointer refers into object, so it lasts only as long as that member is neither moved nor
// removed.
const Json* find_key(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> get_string(const Json& object, std::string_view key) {
    const Json* v = find_key(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key) {
    const Json* v = find_key(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // The parser stores integers of 0 or more as unsigned, but code that builds a value from an
    // int stores it signed, so a signed 5 is accepted here and -5 is absent. Floats such as 5.0
    // are absent too.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::int64_t> get_i64(const Json& object, std::string_view key) {
    const Json* v = find_key(object, key);
    if (!v) return std::nullopt;
    // Must come before the is_number_integer test, which is also true for unsigned values:
    // 9223372036854775808 would pass there and wrap to a negative number.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> get_bool(const Json& object, std::string_view key) {
    const Json* v = find_key(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

const Json& json_member(const Json& object, std::string_view key) {
    // Static so that the returned reference stays valid when there is no member to refer to.
    static const Json null_value;
    const Json* v = find_key(object, key);
    return v ? *v : null_value;
}

std::string string_or_empty(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::uint64_t count_or_zero(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        return n < 0 ? 0 : static_cast<std::uint64_t>(n);
    }
    return 0;
}

std::optional<std::string> nonempty_string(const Json& object, std::string_view key) {
    auto s = get_string(object, key);
    if (s && s->empty()) return std::nullopt;
    return s;
}

namespace {

// Decodes the UTF-8 sequence at s[i]: the number of bytes it takes and whether they form a
// valid character. An invalid run is its maximal valid-looking prefix (at least one byte), so
// each such run becomes one U+FFFD, the way standard decoders count.
std::pair<std::size_t, bool> utf8_step(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {1, true};
    std::size_t n;
    // The bounds for the second byte, narrowed by some lead bytes: E0 and F0 raise lo to shut out
    // overlong forms, ED lowers hi to shut out surrogates, F4 lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else return {1, false};
    // After the second byte the bounds widen to the plain 80 to BF. For E2 82 41 the loop accepts
    // 82, fails on 41 at k = 2 and returns 2 bytes, invalid, so the 41 is read again as the letter
    // A.
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {k, false};
        unsigned char d = b(i + k);
        if (d < lo || d > hi) return {k, false};
        lo = 0x80, hi = 0xBF;
    }
    return {n, true};
}

}  // namespace

// Copies ASCII runs in one go and decodes only at bytes of 0x80 and up. The output can outgrow the
// reservation, since one bad byte becomes three.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.data() + i, j - i);
        i = j;
        if (i >= bytes.size()) break;
        auto [n, valid] = utf8_step(bytes, i);
        if (valid) out.append(bytes.data() + i, n);
        else out += "\xEF\xBF\xBD";
        i += n;
    }
    return out;
}

// Reading text[end] is in range because the text is longer than max_bytes here. With a, C3, A9 and
// a limit of 2, end starts on the continuation byte A9, steps back to C3 and leaves just a. The
// result is a view into the same bytes.
std::string_view clip_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the run not yet copied. Bytes that need no escape only lengthen it; an escape
    // flushes it and restarts it one byte later, and the append after the loop writes the rest.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

}  // namespace base
