#pragma once
// Internal helpers of the usage ledger and the transcript scan. A strict JSON reader that walks the text without building values: the ledger and transcript
// readers take the members they know and only check the syntax of the rest. It accepts what the
// strict DOM reader (base::parse_json) accepts: the same grammar, UTF-8 checks, nesting limit and
// finite numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace account::detail {

struct Number {
    bool negative = false;
    bool integer = false;   // no fraction, no exponent
    bool overflow = false;  // an integer of more than 64 bits
    std::uint64_t magnitude = 0;
};

class JsonCursor {
public:
    explicit JsonCursor(std::string_view text);

    void ws();
    // The next byte after white space, or 0 at the end.
    char peek();
    bool eat(char c);
    // After the value: only white space left.
    bool at_end();

    // A string value; `out` gets its text (escapes resolved). `view` points into the input when
    // the string holds no escape, else into `out`.
    bool string(std::string_view& view, std::string& out);
    bool skip_string();
    bool number(Number& n);
    // Any value; `depth` counts the containers already open around it.
    bool skip_value(int depth);
    bool literal(std::string_view word);

    // Calls member(key) for each member of an object; member reads the value. `depth` as above.
    template <class F>
    bool object(int depth, F&& member) {
        if (depth + 1 > kMaxDepth || !eat('{')) return false;
        if (eat('}')) return true;
        std::string key_buf;
        for (;;) {
            std::string_view key;
            if (peek() != '"' || !string(key, key_buf)) return false;
            if (!eat(':')) return false;
            ws();
            if (!member(key)) return false;
            if (eat(',')) continue;
            return eat('}');
        }
    }

    static constexpr int kMaxDepth = 128;

private:
    bool utf8(std::size_t& i);
    bool escape(std::size_t& i, std::string* out);

    std::string_view s_;
    std::size_t i_ = 0;
};

// Unicode white space trimmed at both ends; none for text that is not UTF-8.
std::optional<std::string_view> trim_unicode(std::string_view text);
// Days since 1970-01-01 of a proleptic Gregorian date, and whether the date exists.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
bool valid_date(std::int64_t y, unsigned m, unsigned d);

}  // namespace account::detail
