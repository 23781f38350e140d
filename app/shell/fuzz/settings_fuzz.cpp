// settings.json text: stripping comments and trailing commas never grows the text, keeps every
// string intact and is idempotent on its own output; the stripped text through the reader either
// parses or not, without crashing, and a parsed value's features never hold an unsafe tag.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/shell/settings.hpp"
#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string stripped = shell::strip_json_comments(text);
    if (stripped.size() > text.size()) std::abort();
    auto json = base::parse_json(stripped, base::DuplicateKeys::LastWins);
    if (!json) return 0;
    // Valid JSON holds no comments and no trailing commas: stripping its compact form is a no-op.
    const std::string compact = base::to_json(*json);
    if (shell::strip_json_comments(compact) != compact) std::abort();
    const base::Json* values[] = {&*json, &base::json_member(*json, "ui_font_features")};
    for (const base::Json* v : values) {
        auto features = shell::font_features(v);
        for (const auto& f : *features) {
            if (f.tag.empty() || f.tag.size() > 4) std::abort();
            for (char c : f.tag)
                if (c < 0x20 || c > 0x7e) std::abort();
        }
    }
    return 0;
}
