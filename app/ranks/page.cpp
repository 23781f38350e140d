// The page body: header, the rows handed to the stage and the theatre, the state it is in, and the
// pointer over the figures.
#include <chrono>

#include "app/ranks/ranks.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "world/hash.hpp"

namespace ranks {

namespace {

constexpr shell::TextRecord kTitle{"Ranks", "排行榜", "ランキング"};
// Both tables are indexed by the BoardWindow value, so their order must stay day, week, all.
constexpr shell::TextRecord kTabs[3] = {{"Today", "今日", "今日"}, {"This week", "本周", "今週"}, {"All time", "总计", "全期間"}};
constexpr const char* kTabIds[3] = {"ranks-day", "ranks-week", "ranks-all"};
// Caps the rows taken from the board. The viewer's own row may be appended after the cap, so a
// stage input can hold 201 entries.
constexpr std::size_t kMaxRows = 200;

float ui_size() { return shell::current_appearance().ui_font.size; }

// One shared, immutable input with no rows, built on first use. It lets rendering pass a non-null
// pointer in every state without allocating each time.
std::shared_ptr<const StageInput> empty_input() {
    static const auto empty = std::make_shared<const StageInput>();
    return empty;
}

}  // namespace

// Depends on the user id alone, so a person keeps the same seed across windows, refreshes and
// changes of rank.
std::uint64_t entry_seed(std::string_view user_id) {
    const std::uint64_t m = world::mix64(world::fnv1a64(user_id) + 0x9e3779b97f4a7c15ull);
    return m ^ (m >> 31);
}

std::string x_profile_address(std::string_view base, std::string_view handle) {
    // "." and ".." stay dot segments even percent-encoded, so such a handle names no address.
    if (handle.empty() || handle.find_first_not_of('.') == std::string_view::npos) return {};
    std::string out(base);
    // A base that already ends in a slash is left as it is, so the result never gets a doubled one
    // at the join.
    if (!out.ends_with('/')) out.push_back('/');
    for (unsigned char c : handle) {
        // Everything outside this set is encoded, including "/", "?" and "#", so a handle cannot
        // add path segments or a query to the address. A dot inside a longer handle is encoded
        // too.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            // High four bits first, then the low four: "/" is 0x2F, giving kHex[2] and kHex[15],
            // so "%2F". The loop variable is unsigned so that bytes from 0x80 up still give an
            // index between 0 and 15.
            constexpr char kHex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Turns a fetched board into what the stage draws: the capped rows, the index of the viewer's row
// if there is one, and a seed for each row. Without a viewer, `me` stays unset and nothing is
// appended.
StageInput build_stage_input(const account::Board& board, const std::optional<account::Profile>& viewer,
                             std::string_view x_base) {
    StageInput in;
    const std::size_t n = std::min(board.entries.size(), kMaxRows);
    in.entries.assign(board.entries.begin(), board.entries.begin() + static_cast<std::ptrdiff_t>(n));
    if (viewer) {
        for (std::size_t i = 0; i < in.entries.size(); ++i)
            if (in.entries[i].user_id == viewer->user_id) {
                in.me = i;
                break;
            }
        // The viewer is not among the rows, but the board reports their standing separately. The
        // row joins those numbers with name, avatar and handle from the local profile. With 200
        // rows and a viewer ranked 350, it lands at index 200, and `viewer_appended` lets the
        // headline still count 200.
        if (!in.me && board.me) {
            account::BoardEntry e;
            e.rank = board.me->rank;
            e.total = board.me->total;
            e.output = board.me->output;
            e.user_id = viewer->user_id;
            e.display_name = viewer->name;
            e.avatar_url = viewer->avatar_url;
            e.x_handle = viewer->handle.value_or(std::string());
            e.x_url = viewer->handle ? x_profile_address(x_base, *viewer->handle) : std::string();
            in.entries.push_back(std::move(e));
            in.me = in.entries.size() - 1;
            in.viewer_appended = true;
        }
    }
    // Filled after the viewer's row may have been added, so that seeds[i] belongs to entries[i]
    // for every row.
    in.seeds.reserve(in.entries.size());
    for (const auto& e : in.entries) in.seeds.push_back(entry_seed(e.user_id));
    return in;
}

// Picks the one state the page shows, with the first match winning: the session, then the window's
// need for an account, then a stored board, then the outcome of the last fetch.
StateKind state_kind(const feed::AccountState& session, const WindowState* st, bool has_entries) {
    switch (session.kind) {
        case feed::AccountStateKind::Loading: return StateKind::Loading;
        case feed::AccountStateKind::SignedOut:
        case feed::AccountStateKind::SigningIn: return StateKind::SignedOut;
        case feed::AccountStateKind::SignedIn: break;
    }
    // Nothing has been requested for this window yet, which looks the same to the user as waiting
    // for a reply.
    if (!st) return StateKind::Loading;
    if (st->status == FetchStatus::AccountNeeded) return StateKind::SignedOut;
    // Checked before the failure below, so a board that survived a failed refresh stays on screen
    // instead of giving way to the error box.
    if (st->board) return has_entries ? StateKind::Ranked : StateKind::Empty;
    // While a retry is running, the error box and its button give way to the loading message.
    if (st->status == FetchStatus::FetchFailed) return st->loading ? StateKind::Loading : StateKind::Failed;
    return StateKind::Loading;
}

// The remainder keeps the index inside the three-element table.
std::string_view window_label(BoardWindow window) { return shell::ui_text(kTabs[static_cast<int>(window) % 3]); }

// `n` is the number of rows received, without a row appended for the viewer.
std::string headline_text(std::size_t n) {
    const std::string num = std::to_string(n);
    switch (shell::language()) {
        case 1: return "TOP 10 · " + num + " 人在榜";
        case 2: return "TOP 10・ボードに" + num + "人";
        default: return "TOP 10 · " + num + " on the board";
    }
}

// Walks the draw order backwards, so where figures overlap the one painted last, and so seen in
// front, is hit.
std::optional<std::size_t> hit_figure(const StageLayout& layout, ui::Point position) {
    // Moves the pointer from window coordinates into those of the placements: with origin 50 and
    // scale 2, a position of 60 becomes 20.
    const float x = (position.x - layout.origin.x) * layout.scale;
    const float y = (position.y - layout.origin.y) * layout.scale;
    for (auto it = layout.draw_order.rbegin(); it != layout.draw_order.rend(); ++it) {
        // An index without a placement is skipped rather than read out of bounds.
        if (*it >= layout.placements.size()) continue;
        const Placement& p = layout.placements[*it];
        // A figure is a square of 16 units of size s, centred on p.x and standing on p.y. The hit
        // box trims one unit at each side and two at the top. With s = 2, p.x = 100 and p.y = 200
        // it covers x from 86 up to 114 and y from 172 up to 200, upper ends excluded.
        const float l = 16 * p.s;
        const float left = p.x - l / 2;
        if (left + p.s <= x && x < left + l - p.s && p.y - l + 2 * p.s <= y && y < p.y) return *it;
    }
    return std::nullopt;
}

void update_hover(Ranks& ranks, ui::Point position, ui::Context<Ranks>& cx) {
    std::optional<std::size_t> hit;
    // Without a layout, or with an empty one, `hit` stays unset, which also clears an earlier
    // hover.
    if (auto layout = ranks.stage_cache->layout(); layout && !layout->draw_order.empty()) hit = hit_figure(*layout, position);
    // Mouse moves arrive constantly; only a change of figure is worth a new render.
    if (hit == ranks.hovered) return;
    ranks.hovered = hit;
    cx.notify();
}

void clear_hover(Ranks& ranks, ui::Context<Ranks>& cx) {
    if (!ranks.hovered) return;
    ranks.hovered.reset();
    cx.notify();
}

// Builds the whole page from the current state: header, stage input, state, then the layers of the
// stage. It runs on every tick, so the expensive part, the stage input, is cached, while the
// elements are made afresh.
ui::AnyElement render_ranks(Ranks& ranks, ui::Window& window, ui::Context<Ranks>& cx) {
    ui::App& app = cx.app();
    // A switch of reduced motion re-renders every view: the tick follows it here.
    follow_motion(ranks, cx);
    const feed::Hub& hub = ranks.hub.read(app);
    const bool signed_in = hub.state.is_signed_in();
    const float size = ui_size();

    ui::Div tabs = widgets::panel().flex_none();
    for (int w = 0; w < 3; ++w) {
        const auto bw = static_cast<BoardWindow>(w);
        tabs.child(widgets::hover_button(kTabIds[w], bw == ranks.window, window, app)
                       .child(std::string(shell::ui_text(kTabs[w])))
                       .on_click(cx.listener([bw](Ranks& self, const ui::ClickEvent&, ui::Window&, ui::Context<Ranks>& rcx) {
                           select_window(self, bw, rcx);
                       })));
    }
    ui::Div end = ui::div().flex().flex_row().flex_1().min_w(ui::px(0)).items_center().justify_end().gap(4);
    // Offered only when signed in, since load_board returns at once for anyone else.
    if (signed_in)
        end.child(widgets::icon_button("ranks-refresh", 27, 15, window, app)
                      .on_click(cx.listener([](Ranks& self, const ui::ClickEvent&, ui::Window&, ui::Context<Ranks>& rcx) {
                          refresh_board(self, rcx);
                      })));
    ui::Div title = ui::div()
                        .flex()
                        .flex_row()
                        .flex_1()
                        .min_w(ui::px(0))
                        .items_center()
                        .gap(8)
                        .text_size(size * 0.875f)
                        .font_weight(widgets::strong_weight())
                        .child(widgets::icon(14, 16, ui::rgb(shell::dark_mode() ? 0xffcb70 : 0xc48d0e)).flex_none())
                        .child(std::string(shell::ui_text(kTitle)));
    ui::Div header = ui::div()
                         .flex()
                         .flex_row()
                         .flex_none()
                         .items_center()
                         .gap(8)
                         .h(40)
                         .px(ui::px(12))
                         .border_b(1)
                         .border_color(shell::theme_color(22))
                         .child(std::move(title))
                         .child(std::move(tabs))
                         .child(std::move(end));

    std::optional<account::Profile> viewer;
    // Left empty when signed out, so no row is marked as the viewer's and the cache key has no
    // viewer.
    if (signed_in) viewer = hub.state.profile;

    std::shared_ptr<const StageInput> built = empty_input();
    const auto found = ranks.states.find(ranks.window);
    const WindowState* st = found == ranks.states.end() ? nullptr : &found->second;
    if (st && st->board) {
        // Everything the input depends on: who is looking, which window, and which stored board.
        // The serial tells apart two boards stored at the same clock reading.
        StageInputKey key{viewer ? std::optional<std::string>(viewer->user_id) : std::nullopt, st->fetched_at, ranks.window, st->serial};
        if (!ranks.stage_input || ranks.stage_input_key != key) {
            ranks.stage_input =
                std::make_shared<const StageInput>(build_stage_input(*st->board, viewer, hub.session->endpoints().x_profile_base_url));
            ranks.stage_input_key = std::move(key);
            ++ranks.stage_inputs_built;
        }
        built = ranks.stage_input;
    }
    // Decided after the build, because a board with no rows can still gain the viewer's own, which
    // makes it Ranked rather than Empty.
    const StateKind kind = state_kind(hub.state, st, !built->entries.empty());
    // In any other state the stage gets no rows, so figures from a kept board do not show behind
    // the sign-in or error box.
    const std::shared_ptr<const StageInput> input = kind == StateKind::Ranked ? built : empty_input();

    std::string label(window_label(ranks.window));
    std::string headline = input->entries.empty()
                               ? std::string(shell::ui_text(kTitle))
                               : headline_text(input->entries.size() - (input->viewer_appended ? 1 : 0));
    // `hovered` may date from an earlier, longer input, so it is checked against this one before
    // it is used as an index.
    const bool hover_valid = ranks.hovered && *ranks.hovered < input->entries.size();
    const std::size_t hover_index = hover_valid ? *ranks.hovered : 0;
    // Seconds since the page was created, taken as whole seconds plus the remainder divided as
    // nanoseconds: 2.5 s is 2 + 500000000 / 1e9. With reduced motion it stays 0, so each render
    // paints the same moment.
    float t = 0;
    if (!shell::reduced_motion(app)) {
        const auto since = app.foreground().now() - ranks.created_at;
        t = static_cast<float>(std::chrono::duration_cast<std::chrono::seconds>(since).count()) +
            static_cast<float>((since % std::chrono::seconds(1)).count()) / 1e9f;
    }

    std::vector<ui::AnyElement> theatre =
        theatre_overlay(*ranks.stage_cache, *input, std::move(label), std::move(headline), hover_valid, hover_index);
    // Holds shared pointers to the input and the cache, because the canvas callback keeps the
    // record after this function has returned.
    StagePaint rec;
    rec.hover_valid = hover_valid;
    rec.hover_index = hover_index;
    rec.input = input;
    rec.cache = ranks.stage_cache;
    rec.t = t;
    std::optional<std::string> url;
    // Copied out for the click handler, so a click opens the address of the figure that was
    // hovered at this render.
    if (hover_valid) url = input->entries[hover_index].x_url;

    // The canvas is the first child, which puts the theatre's elements on top of the painted
    // figures.
    ui::Div inner = ui::div().relative_position().size_full().child(
        ui::canvas([rec = std::move(rec)](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_stage(rec, b, w); }).size_full());
    inner.children(std::move(theatre));
    ui::Div stage = ui::div()
                        .id("ranks-stage")
                        .size_full()
                        .on_mouse_move(cx.listener([](Ranks& self, const ui::MouseMoveEvent& e, ui::Window&,
                                                      ui::Context<Ranks>& rcx) { update_hover(self, e.position, rcx); }))
                        .on_hover(cx.listener([](Ranks& self, const bool& hovered, ui::Window&, ui::Context<Ranks>& rcx) {
                            if (!hovered) clear_hover(self, rcx);
                        }))
                        .on_click([url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& a) { shell::open_https_link(url, a); })
                        .child(std::move(inner));
    if (hover_valid) stage.cursor_pointer();

    return ui::div()
        .flex()
        .flex_col()
        .size_full()
        .overflow_hidden()
        .text_color(shell::theme_color(4))
        .child(std::move(header))
        .child(stage_frame(kind, ranks.window, hub.week, std::move(stage), cx.weak_entity()));
}

}  // namespace ranks
