/*
 * Keeps one board state per window and decides when each is fetched, stored, retried or dropped.
 * Showing the page, choosing a tab, refreshing and a change of account all lead to load_board,
 * which starts a background fetch whose reply comes back through apply_board_result. A reply
 * carries the window and generation it was started under, so it is filed under the right tab, or
 * ignored once the account has changed. A separate self-renewing timer re-renders the page while
 * it is shown and motion is allowed.
 */
#include "app/ranks/ranks.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/shell/motion.hpp"

namespace ranks {

using namespace std::chrono_literals;

namespace {

constexpr ui::Duration kMinInterval = 60s;
constexpr ui::Duration kFirstDelay = 5s;
constexpr ui::Duration kMaxDelay = 600s;
// About 15 renders a second.
constexpr ui::Duration kTick = 66ms;
constexpr std::uint32_t kLimit = 200;

// Creates the state on first use. A default WindowState says ThisWeek, so a new one must be given
// the window it is stored under.
WindowState& state_of(Ranks& ranks, BoardWindow window) {
    auto [it, added] = ranks.states.try_emplace(window);
    if (added) it->second.window = window;
    return it->second;
}

// Each timer fires once and then arms the next, so the chain lasts only as long as `tick` is held;
// clearing it is how hiding the page or reducing motion stops the animation.
void run_tick(Ranks& ranks, ui::Context<Ranks>& cx) {
    ranks.tick = cx.after(kTick, [](Ranks& self, ui::Context<Ranks>& tcx) {
        // Motion reduced while the page animates: the stage stands still from here on.
        if (shell::reduced_motion(tcx.app())) {
            self.tick = {};
            return;
        }
        tcx.notify();
        run_tick(self, tcx);
    });
}

}  // namespace

Ranks::Ranks(ui::Entity<feed::Hub> h, ui::Context<Ranks>& cx) : created_at(cx.app().foreground().now()), hub(std::move(h)) {
    // A change of account drops the boards even while the page is hidden.
    subscription = cx.subscribe<feed::AccountChanged>(
        hub, [](Ranks& self, const feed::AccountChanged&, ui::Context<Ranks>& rcx) { reset_boards(self, rcx); });
}

ui::AnyElement Ranks::render(ui::Window& window, ui::Context<Ranks>& cx) { return render_ranks(*this, window, cx); }

void load_board(Ranks& ranks, bool force, ui::Context<Ranks>& cx) {
    const feed::Hub& hub = ranks.hub.read(cx.app());
    if (!hub.state.is_signed_in()) return;
    const ui::Instant now = cx.app().foreground().now();
    WindowState& st = state_of(ranks, ranks.window);
    // Tested before `force`, so repeated presses of refresh cannot run two fetches for one window.
    if (st.loading) return;
    if (!force) {
        if (st.fetched_at && now - *st.fetched_at < kMinInterval) return;
        if (st.retry_at && now < *st.retry_at) return;
    }
    // Set before the fetch is spawned, so any later call for this window returns above until the
    // reply clears it.
    st.loading = true;
    ++ranks.fetches_started;
    // Copied, because the user may switch tabs or accounts before the reply arrives.
    const BoardWindow window = ranks.window;
    const std::uint64_t generation = ranks.generation;
    // Detached: the result is dropped by the weak handle when the view is gone.
    cx.spawn_background([session = hub.session, window] { return account::fetch_leaderboard(*session, window, kLimit); },
                        [window, generation](Ranks& self, account::AccountResult<account::Board> result, ui::Context<Ranks>& rcx) {
                            apply_board_result(self, window, generation, std::move(result), rcx);
                        })
        .detach();
}

void apply_board_result(Ranks& ranks, BoardWindow window, std::uint64_t generation,
                        account::AccountResult<account::Board> result, ui::Context<Ranks>& cx) {
    // Run for every reply, outdated ones included.
    const auto check_session = [&] {
        ranks.hub.update(cx.app(), [](feed::Hub& h, ui::Context<feed::Hub>& hcx) { feed::clear_stale_profile(h, hcx); });
    };
    // The old account's reply: it must neither fill the new state nor end the new fetch's wait.
    if (generation != ranks.generation) {
        check_session();
        return;
    }
    // Looked up by the window that was asked for, which need not be the one now selected.
    WindowState& st = state_of(ranks, window);
    st.loading = false;
    if (result) {
        st.board = std::move(*result);
        st.serial = ++ranks.boards_stored;
        st.fetched_at = cx.app().foreground().now();
        st.status = FetchStatus::FetchOk;
        st.retry_at.reset();
        // The next failure starts again from the shortest delay.
        st.retry_delay = 0s;
    } else if (result.error().kind() == account::AccountError::Kind::NotSignedIn ||
               result.error().kind() == account::AccountError::Kind::XAccountRequired) {
        // Unlike other failures, this one drops the board, and the page asks for a sign-in.
        st.board.reset();
        st.status = FetchStatus::AccountNeeded;
    } else {
        feed::write_error_line("ranks: " + failure_text(result.error().text()));
        // Doubles after each failure in a row; the clamp lifts the initial 0 to 5 s. The waits run
        // 5, 10, 20, 40, 80, 160, 320 and then 600 s.
        st.retry_delay = std::clamp(st.retry_delay * 2, kFirstDelay, kMaxDelay);
        st.retry_at = cx.app().foreground().now() + st.retry_delay;
        st.status = FetchStatus::FetchFailed;
    }
    check_session();
    cx.notify();
}

// May be called repeatedly with the same value: usage and board are requested only on the change
// from hidden to shown. Hiding does not stop a running fetch, whose reply is still stored.
void set_shown(Ranks& ranks, bool shown, ui::Context<Ranks>& cx) {
    if (!shown) {
        ranks.shown = false;
        ranks.tick = {};
        ranks.hovered.reset();
        return;
    }
    if (!ranks.shown) {
        ranks.shown = true;
        ++ranks.times_shown;
        feed::request_usage_pass(ranks.hub.read(cx.app()), false);
        load_board(ranks, false, cx);
    }
    if (!ranks.tick.valid() && !shell::reduced_motion(cx.app())) run_tick(ranks, cx);
}

void follow_motion(Ranks& ranks, ui::Context<Ranks>& cx) {
    if (shell::reduced_motion(cx.app())) ranks.tick = {};
    else if (ranks.shown && !ranks.tick.valid()) run_tick(ranks, cx);
}

// The generation is raised before the new load, so that fetch carries the new number while older
// replies no longer match. A hidden page loads when it is next shown.
void reset_boards(Ranks& ranks, ui::Context<Ranks>& cx) {
    ranks.states.clear();
    ++ranks.generation;
    if (ranks.shown) load_board(ranks, false, cx);
    cx.notify();
}

void refresh_board(Ranks& ranks, ui::Context<Ranks>& cx) { load_board(ranks, true, cx); }

void select_window(Ranks& ranks, BoardWindow window, ui::Context<Ranks>& cx) {
    if (window == ranks.window) return;
    ranks.window = window;
    // Not forced, so going back to a tab whose board is under a minute old reuses it.
    load_board(ranks, false, cx);
    cx.notify();
}

std::string failure_text(std::string_view text) {
    constexpr std::size_t kMax = 500;
    std::string out;
    for (unsigned char c : text) {
        // A control byte grows to four characters, a newline becoming \x0a, and is added whole or
        // not at all, so the limit never splits an escape.
        if (c < 0x20 || c == 0x7f) {
            if (out.size() + 4 > kMax) break;
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            if (out.size() + 1 > kMax) break;
            out.push_back(static_cast<char>(c));
        }
    }
    // A cut inside a multi-byte character leaves a broken tail; drop it.
    if (out.size() != text.size()) {
        // Steps back over continuation bytes to the lead byte of the last character and compares
        // the bytes present with the length the lead announces. A three-byte character cut after
        // two has lead 0xE3, needs 3 and has 2, so both bytes go. Text that only grew through
        // escapes keeps its complete last character.
        std::size_t end = out.size();
        std::size_t i = end;
        while (i > 0 && (static_cast<unsigned char>(out[i - 1]) & 0xC0) == 0x80) --i;
        if (i > 0 && static_cast<unsigned char>(out[i - 1]) >= 0xC0) {
            const unsigned char lead = static_cast<unsigned char>(out[i - 1]);
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (end - (i - 1) < need) out.resize(i - 1);
        }
    }
    return out;
}

}  // namespace ranks
