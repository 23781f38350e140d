// Typing 1,000 characters one at a time into the text field, with a frame after each, against
// the same frames drawn with a plain text element holding the same text: once into a field
// holding a 200-character name, once into one holding 64 KiB less the 1,000 typed bytes.
// Target: at most 1.5x (the field splits its text at the caret; the unchanged part after the
// caret must come from the shaped-line cache).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/widgets/field.hpp"

using Clock = std::chrono::steady_clock;

namespace {

struct Page : ui::View<Page> {
    std::optional<ui::Entity<workspace::Field>> field;
    std::string plain;
    bool use_field = true;
    ui::AnyElement render(ui::Window&, ui::Context<Page>&) {
        auto row = ui::div().id("row").flex_row().w(ui::px(600)).h(ui::px(24)).overflow_hidden().whitespace_nowrap().text_size(15);
        if (use_field && field) row.child(ui::view(*field));
        else row.child(ui::div().flex_row().child(plain));
        return ui::div().id("page").size_full().child(std::move(row));
    }
};

std::string base_text(std::size_t bytes) {
    std::string s;
    const char* words[] = {"Terminal ", "build ", "名前 ", "watch ", "🐝 "};
    for (std::size_t i = 0; s.size() < bytes; ++i) s += words[i % 5];
    while (s.size() > bytes) s.pop_back();
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

double run(std::size_t bytes, bool use_field) {
    ui::App app;
    auto page = app.insert_entity(Page{});
    ui::Window window(app, ui::WindowOptions{{640, 40}}, page);
    const std::string start = base_text(bytes);
    page.update(app, [&](Page& p, ui::Context<Page>&) {
        p.use_field = use_field;
        p.plain = start;
        if (use_field) p.field = workspace::new_field(start, window, app);
    });
    window.draw();
    // The caret in the middle: the text after it stays the same while typing.
    window.key_down(*ui::Keystroke::parse("home"));
    for (std::size_t i = 0; i < start.size() / 2; ++i) {
        if ((static_cast<unsigned char>(start[i]) & 0xC0) != 0x80) window.key_down(*ui::Keystroke::parse("right"));
    }
    window.draw();
    std::size_t caret = page.read(app).field ? page.read(app).field->read(app).cursor : start.size() / 2;
    while (!use_field && caret > 0 && (static_cast<unsigned char>(start[caret]) & 0xC0) == 0x80) --caret;
    const auto t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        const std::string ch(1, static_cast<char>('a' + i % 26));
        if (use_field) {
            window.key_down(ui::Keystroke{{}, ch, ch});
        } else {
            page.update(app, [&](Page& p, ui::Context<Page>& cx) {
                p.plain.insert(caret++, ch);
                cx.notify();
            });
        }
        window.draw();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    bool ok = true;
    for (std::size_t bytes : {std::size_t{200}, workspace::kFieldMaxBytes - 1000}) {
        double field = 1e9, plain = 1e9;
        for (int r = 0; r < 3; ++r) {
            field = std::min(field, run(bytes, true));
            plain = std::min(plain, run(bytes, false));
        }
        const double ratio = field / plain;
        std::printf("bench_field: %zu bytes: field %.1f ms, plain text %.1f ms per 1,000 keys: %.2fx (target 1.5x)\n", bytes, field * 1e3,
                    plain * 1e3, ratio);
        ok = ok && ratio <= 1.5;
    }
    return ok ? 0 : 1;
}
