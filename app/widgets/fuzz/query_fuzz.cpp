// query_key over random keystrokes and clipboard bytes: no crash, and a valid UTF-8 query stays
// valid UTF-8 whatever is pasted or typed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/widgets/search.hpp"
#include "hive/shell/unicode.hpp"
#include "ui/text_input/text_input.hpp"

namespace {

struct Clip : ui::Clipboard {
    std::optional<std::string> text;
    std::optional<std::string> read_text() override { return text; }
    void write_text(std::string t) override { text = std::move(t); }
};

const char* kKeys[] = {"v", "up", "down", "enter", "escape", "backspace", "a", "x", "f2", "tab"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ui::App app;
    static auto clip = [] {
        auto c = std::make_shared<Clip>();
        ui::set_clipboard(app, c);
        return c;
    }();
    std::string query;
    std::size_t i = 0;
    while (i + 2 <= size) {
        const std::uint8_t op = data[i], len = data[i + 1] % 8;
        i += 2;
        const std::string bytes(reinterpret_cast<const char*>(data + i), std::min<std::size_t>(len, size - i));
        i += bytes.size();
        ui::Keystroke k;
        k.key = kKeys[op % std::size(kKeys)];
        k.modifiers.control = op & 0x10, k.modifiers.alt = op & 0x20, k.modifiers.shift = op & 0x40;
        k.key_char = hive::shell::to_valid_utf8(bytes);  // the toolkit hands typed text as UTF-8
        if (op & 0x80) clip->text = bytes;
        widgets::query_key(query, k, app);
        if (hive::shell::to_valid_utf8(query) != query) std::abort();
    }
    return 0;
}
