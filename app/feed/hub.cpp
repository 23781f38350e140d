/*
 * Keeps an account's sign-in state and usage figures current on the UI thread, with the slow work
 * done on the background executor. A hub loads the stored session and starts a usage loop, whose
 * passes scan the transcripts, upload when due and hand a report back. Sign-in and loop share one
 * account session and reach the hub through weak handles, so a result that comes after the hub is
 * gone is dropped. A successful sign-in asks the loop over a channel for a pass with an upload.
 */
#include "app/feed/hub.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <expected>
#include <utility>
#include <vector>

#include "account/hosted.hpp"
#include "account/transcript_scan.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "hive/paths.hpp"

namespace feed {

using namespace std::chrono_literals;

namespace {

// Waits after failed uploads double from here up to kLongestWait: 30, 60, 120, 240, 480, then 600
// s for as long as they keep failing.
constexpr ui::Duration kFirstRetry = 30s;
constexpr ui::Duration kLongestWait = 600s;

// Without a program-supplied store nothing is kept between runs, and nothing is reported.
class NoStore final : public platform::CredentialStore {
public:
    platform::CredentialResult<std::string> get(std::string_view, std::string_view) override { return missing(); }
    platform::CredentialResult<void> set(std::string_view, std::string_view, std::string_view) override {
        return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::Failed, "no credential store"});
    }
    platform::CredentialResult<void> remove(std::string_view, std::string_view) override { return missing(); }

private:
    static std::unexpected<platform::CredentialError> missing() {
        return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::NotFound, "not found"});
    }
};

// Installs the fallback on first use, so services the program wants to supply have to be set
// before the first hub is built.
const AccountServices& services(ui::App& app) {
    if (const AccountServices* s = app.try_global<AccountServices>()) return *s;
    app.set_global(AccountServices{std::make_shared<NoStore>()});
    return app.global<AccountServices>();
}

void report_credential_problem(const account::AccountSession& session) {
    if (auto problem = session.credential_problem()) write_error_line("credential store: " + *problem);
}

// Sign-ins still waiting for the browser when the program quits end at once: the pool's shutdown
// would otherwise wait out their 300 s.
struct WaitingSignIns {
    std::vector<std::weak_ptr<std::atomic<bool>>> flags;
    std::shared_ptr<ui::Subscription> on_quit;
};

void watch_for_quit(ui::App& app, const std::shared_ptr<std::atomic<bool>>& cancel) {
    if (!app.has_global<WaitingSignIns>()) {
        app.set_global(WaitingSignIns{});
        app.global<WaitingSignIns>().on_quit = std::make_shared<ui::Subscription>(app.on_quit([](ui::App& a) {
            for (const auto& weak : a.global<WaitingSignIns>().flags)
                if (auto flag = weak.lock()) flag->store(true);
        }));
    }
    auto& flags = app.global<WaitingSignIns>().flags;
    std::erase_if(flags, [](const auto& w) { return w.expired(); });
    flags.push_back(cancel);
    // The quit handler may have run before this flag was in the list, so a sign-in begun during
    // the quit is cancelled here.
    if (app.quitting()) cancel->store(true);
}

// The credential toast comes once per run, however many windows sign in.
struct CredentialToastShown {
    bool shown = false;
};

// Takes in what load_session found on the pool. No profile means signed out; with one, the upload
// request makes the loop upload at once instead of waiting out the 600 s its first, still
// signed-out pass may have set.
void apply_session(Hub& hub, std::optional<account::Profile> profile, ui::Context<Hub>& cx) {
    report_credential_problem(*hub.session);
    if (!profile) {
        set_hub_profile(hub, AccountState::signed_out(), cx);
        return;
    }
    set_hub_profile(hub, AccountState::signed_in(std::move(*profile)), cx);
    request_usage_pass(hub, true);
}

void finish_sign_in(Hub& hub, account::AccountResult<account::Profile> result,
                    const std::shared_ptr<std::atomic<bool>>& cancel, ui::Context<Hub>& cx) {
    // Only the sign-in this hub is waiting for clears the wait.
    if (hub.signing_in && hub.signing_in->cancel == cancel) hub.signing_in.reset();
    if (!result) {
        // A cancelled sign-in can come back as an error too; it was ended on purpose, so it is
        // neither logged nor shown as a notice.
        if (!cancel->load()) {
            write_error_line(result.error().text());
            hub.notice = std::string(sign_in_notice(result.error()));
        }
        set_hub_profile(hub, AccountState::signed_out(), cx);
    } else {
        if (auto problem = hub.session->credential_problem()) {
            write_error_line("credential store: " + *problem);
            ui::App& app = cx.app();
            if (!app.has_global<CredentialToastShown>()) app.set_global(CredentialToastShown{});
            // exchange returns the old value and sets the flag in one step: the first problem
            // finds false and shows the toast, later ones find true. The global is created only
            // when absent, as setting it again would clear the flag.
            if (!std::exchange(app.global<CredentialToastShown>().shown, true)) {
                static constexpr shell::TextRecord kTitle{"Sign-in not saved", "登录未保存", "サインインは保存されません"};
                static constexpr shell::TextRecord kBody{
                    "No secret service is running, so you will be signed out when NuvrinCode closes.",
                    "没有正在运行的密钥服务，关闭 NuvrinCode 后将退出登录。",
                    "シークレットサービスが動作していないため、NuvrinCodeを閉じるとサインアウトされます。"};
                shell::push_toast(app, shell::with_key(shell::with_body(shell::new_toast(shell::ToastKind::Error,
                                                                                          std::string(shell::ui_text(kTitle))),
                                                                        std::string(shell::ui_text(kBody))),
                                                       "credential"));
            }
        }
        set_hub_profile(hub, AccountState::signed_in(std::move(*result)), cx);
        request_usage_pass(hub, true);
    }
    // set_hub_profile stays quiet when the state is unchanged, yet signing_in and the notice may
    // have changed, so the views are told in either case.
    cx.notify();
}

bool same_summary(const account::UsageSummary& a, const account::UsageSummary& b) {
    return a.today == b.today && a.longest == b.longest && a.days == b.days;
}

// A pass that found the figures as they were notifies nobody: its views would draw the same.
void apply_usage(Hub& hub, UsageReport report, ui::Context<Hub>& cx) {
    bool changed = hub.week != report.week;
    hub.week = report.week;
    if (!hub.summary || !same_summary(*hub.summary, report.summary)) {
        hub.summary = std::make_shared<const account::UsageSummary>(std::move(report.summary));
        changed = true;
    }
    // Counted even when the figures stayed the same. The stale profile is looked for after each
    // report, as the session may have lost its profile during the pass.
    ++hub.passes;
    clear_stale_profile(hub, cx);
    if (changed) cx.notify();
}

}  // namespace

// The usage loop's control flow on the UI thread. Every callback holds it weakly: the hub is its
// only owner, so dropping the hub ends the loop, its timer and its channel.
class UsageLoop : public std::enable_shared_from_this<UsageLoop> {
public:
    using Outcome = std::expected<UsageReport, std::string>;

    UsageLoop(ui::App& app, ui::WeakEntity<Hub> hub, std::filesystem::path dir,
              std::shared_ptr<account::AccountSession> session, ui::Channel<bool>::Receiver receiver)
        : app_(app), hub_(std::move(hub)), dir_(std::move(dir)), session_(std::move(session)),
          receiver_(std::move(receiver)) {}
    ~UsageLoop() { stop_timer(); }

    // Apart from the constructor because weak_from_this works only once a shared_ptr owns the
    // loop. Requests that arrive before the first pass are queued, since phase_ starts as Passing.
    void start() {
        next_upload_ = app_.now();
        retry_delay_ = kFirstRetry;
        receiver_.for_each(app_.foreground(), [weak = weak_from_this()](bool upload) {
            if (auto self = weak.lock()) self->on_request(upload);
        });
        // The hub is still being built: its first pass reads it once the build is over.
        app_.defer([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->run_pass();
        });
    }

private:
    enum class Phase { Passing, Waiting, Ended };

    // Reads the sign-in state on the UI thread and fixes it for the pass, then starts the task on
    // the pool. The task has its own shared hold on the session and the ledger slot, so both
    // outlive a loop dropped while it runs. An exception becomes an error string, which pass_done
    // counts as a failed upload.
    void run_pass() {
        auto hub = hub_.upgrade();
        if (!hub) return end();
        signed_in_ = hub->read(app_).state.is_signed_in();
        const bool upload = signed_in_ && app_.now() >= next_upload_;
        phase_ = Phase::Passing;
        pass_ = ui::spawn_background(app_.background(), [dir = dir_, slot = slot_, session = session_, upload,
                                                         clock = &app_.clock()]() -> Outcome {
            try {
                return hub_usage_task(dir, *slot, *session, upload, *clock);
            } catch (const std::exception& e) {
                return std::unexpected(std::string(e.what()));
            } catch (...) {
                return std::unexpected(std::string("unknown failure"));
            }
        });
        pass_.then(app_.foreground(), [weak = weak_from_this()](Outcome outcome) {
            if (auto self = weak.lock()) self->pass_done(std::move(outcome));
        });
    }

    bool hub_signed_in() const {
        auto hub = hub_.upgrade();
        return hub && hub->read(app_).state.is_signed_in();
    }

    // The delay is used before it is doubled: a first failure at 12:00:00 sets the next try to
    // 12:00:30 and leaves 60 s for the one after.
    void upload_failed(std::string_view text) {
        write_error_line(std::string("usage upload: ").append(text));
        next_upload_ = app_.now() + retry_delay_;
        retry_delay_ = std::min(2 * retry_delay_, kLongestWait);
    }

    void pass_done(Outcome outcome) {
        // A pass that failed on its own (no report) counts as a failed upload.
        if (!outcome) {
            upload_failed(outcome.error());
            if (hub_.expired()) return end();
        } else {
            if (const auto& up = outcome->upload) {
                // XAccountRequired is scheduled like a success, not backed off: the next attempt
                // waits the full 600 s and the retry delay starts over at 30 s.
                if (up->has_value() || up->error().kind() == account::AccountError::Kind::XAccountRequired) {
                    next_upload_ = app_.now() + kLongestWait;
                    retry_delay_ = kFirstRetry;
                } else if (up->error().kind() == account::AccountError::Kind::NotSignedIn && !hub_signed_in()) {
                    // The user logged out while the upload ran: nothing failed, the next sign-in asks again.
                } else {
                    upload_failed(up->error().text());
                }
            }
            const bool alive = hub_.update(app_, [&](Hub& h, ui::Context<Hub>& cx) { apply_usage(h, std::move(*outcome), cx); });
            if (!alive) return end();
        }
        if (phase_ == Phase::Ended) return;
        // Signed out, there is nothing to upload and the loop rescans after 600 s. Signed in, it
        // sleeps until the upload is due: with 30 s left it waits 30 s, and with an overdue one it
        // waits 1 s, so that passes do not follow each other without a pause.
        ui::Duration wait = kLongestWait;
        if (signed_in_) {
            const ui::Duration left = next_upload_ - app_.now();
            wait = left < 1s ? ui::Duration(1s) : std::min(left, kLongestWait);
        }
        wait_for(wait);
    }

    // A request that came during the pass goes ahead of the timer. One is taken per call, so with
    // two queued, the next pass serves the first and the pass after it the second.
    void wait_for(ui::Duration delay) {
        phase_ = Phase::Waiting;
        if (!queued_.empty()) {
            const bool upload = queued_.front();
            queued_.pop_front();
            return take_request(upload);
        }
        timer_ = app_.foreground().post_after(delay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->timer_fired();
        });
    }

    void timer_fired() {
        if (phase_ != Phase::Waiting) return;
        timer_.reset();
        run_pass();
    }

    void on_request(bool upload) {
        if (phase_ == Phase::Ended) return;
        if (phase_ != Phase::Waiting) {
            queued_.push_back(upload);  // every request starts one pass of its own
            return;
        }
        stop_timer();
        take_request(upload);
    }

    // An upload request makes the upload due now and forgets earlier failures. Without it the pass
    // rescans, yet still uploads if the hub is signed in and the scheduled time has come.
    void take_request(bool upload) {
        if (upload) {
            next_upload_ = app_.now();
            retry_delay_ = kFirstRetry;
        }
        run_pass();
    }

    void stop_timer() {
        if (timer_) *timer_ = true;
        timer_.reset();
    }

    void end() {
        phase_ = Phase::Ended;
        stop_timer();
        queued_.clear();
    }

    ui::App& app_;
    ui::WeakEntity<Hub> hub_;
    std::filesystem::path dir_;
    std::shared_ptr<account::AccountSession> session_;
    std::shared_ptr<LedgerSlot> slot_ = std::make_shared<LedgerSlot>();
    ui::Channel<bool>::Receiver receiver_;
    ui::Instant next_upload_{};
    ui::Duration retry_delay_ = kFirstRetry;
    bool signed_in_ = false;
    Phase phase_ = Phase::Passing;
    std::deque<bool> queued_;
    std::shared_ptr<bool> timer_;
    ui::Task<Outcome> pass_;
};

// The channel has to exist before the session load is started, since its result asks for a usage
// pass through it. The first state is set directly, so no AccountChanged goes out for it.
Hub::Hub(ui::Context<Hub>& cx) {
    ui::App& app = cx.app();
    const AccountServices& s = services(app);
    const std::filesystem::path dir = s.account_dir.empty() ? hive::account_dir() : s.account_dir;
    session = std::make_shared<account::AccountSession>(dir, s.endpoints, s.store, app.clock());
    auto [sender, receiver] = ui::Channel<bool>::create();
    requests = std::make_shared<ui::Channel<bool>::Sender>(std::move(sender));
    load_task = cx.spawn_background([session = session] { return session->load_session(); },
                                    [](Hub& hub, std::optional<account::Profile> profile, ui::Context<Hub>& cx) {
                                        apply_session(hub, std::move(profile), cx);
                                    });
    loop_task = std::make_shared<UsageLoop>(app, cx.weak_entity(), dir, session, std::move(receiver));
    loop_task->start();
    state = AccountState::loading();
}

Hub::Hub(Hub&&) noexcept = default;
Hub& Hub::operator=(Hub&&) noexcept = default;
// A closed window takes its sign-in along: nobody is left to see it finish.
Hub::~Hub() { cancel_sign_in(*this); }

void cancel_sign_in(const Hub& hub) {
    // A moved-from hub can still hold a SigningIn whose cancel pointer is null, and its destructor
    // comes through here too.
    if (hub.signing_in && hub.signing_in->cancel) hub.signing_in->cancel->store(true);
}

// Called while a sign-in waits, it cancels that one and starts none; signing_in stays set until
// finish_sign_in gets the result. Otherwise one cancel flag is shared by the hub, the quit
// handler, the browser callback and the task, and its identity tells this sign-in from another.
void begin_sign_in(Hub& hub, account::SignInProvider provider, ui::Context<Hub>& cx) {
    if (hub.signing_in) {
        hub.signing_in->cancel->store(true);
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    hub.signing_in = SigningIn{provider, cancel, std::nullopt, {}};
    hub.notice.reset();
    set_hub_profile(hub, AccountState::signing_in(), cx);

    ui::App& app = cx.app();
    watch_for_quit(app, cancel);
    account::SignInOptions options = services(app).sign_in;
    // No browser: the modal shows the address, and the sign-in waits for it to be opened by hand.
    options.browser_failed = [app = &app, fg = &app.foreground(), weak = cx.weak_entity(), cancel](const std::string& url,
                                                                                                    const std::string& why) {
        write_error_line("sign-in: cannot open the browser: " + why);
        fg->post([app, weak, cancel, url, why] {
            weak.update(*app, [&](Hub& h, ui::Context<Hub>& hcx) {
                // By the time this runs the sign-in may be over; comparing the flags keeps its
                // address out of a later one.
                if (!h.signing_in || h.signing_in->cancel != cancel) return;
                h.signing_in->manual_url = url;
                h.signing_in->browser_error = why;
                hcx.notify();
            });
        });
    };
    auto task = ui::spawn_background(app.background(), [session = hub.session, provider, cancel, options = std::move(options)] {
        return account::sign_in(*session, provider, *cancel, options);
    });
    // Not held by the hub: a closed window drops the result, whatever the sign-in stored stays.
    task.then(app.foreground(), [app = &app, weak = cx.weak_entity(), cancel](account::AccountResult<account::Profile> r) {
        weak.update(*app, [&](Hub& h, ui::Context<Hub>& cx) { finish_sign_in(h, std::move(r), cancel, cx); });
    });
    task.detach();
}

// The state changes at once while sign_out runs on the pool. A usage pass that ends in between
// cannot bring the profile back: it can move the hub to signed out, not to signed in.
void log_out(Hub& hub, ui::Context<Hub>& cx) {
    ui::spawn_background(cx.app().background(), [session = hub.session] { session->sign_out(); }).detach();
    set_hub_profile(hub, AccountState::signed_out(), cx);
}

void clear_stale_profile(Hub& hub, ui::Context<Hub>& cx) {
    if (!hub.session->current_profile() && hub.state.is_signed_in()) set_hub_profile(hub, AccountState::signed_out(), cx);
}

void set_hub_profile(Hub& hub, AccountState next, ui::Context<Hub>& cx) {
    if (next == hub.state) return;
    hub.state = std::move(next);
    cx.emit(AccountChanged{});
    cx.notify();
}

bool request_usage_pass(const Hub& hub, bool upload) { return hub.requests && hub.requests->send(upload); }

// Chooses by kind, then by words in the detail, so the text of SignIn errors matters: without
// "busy" or "timed out" in it, the user gets the general failure notice.
std::string_view sign_in_notice(const account::AccountError& error) {
    static constexpr shell::TextRecord kNetwork{"Can't reach the sign-in server.", "连不上登录服务器。",
                                                "サインインサーバーに接続できません。"};
    static constexpr shell::TextRecord kBusy{"Another sign-in is waiting. Finish it in the browser.",
                                             "已有一次登录在等待，请在浏览器里完成。",
                                             "別のサインインが待機中です。ブラウザで完了してください。"};
    static constexpr shell::TextRecord kTimedOut{"Sign-in timed out. Try again.", "登录超时，请重试。",
                                                 "サインインがタイムアウトしました。もう一度お試しください。"};
    static constexpr shell::TextRecord kFailed{"Sign-in failed. Try again.", "登录失败，请重试。",
                                               "サインインに失敗しました。もう一度お試しください。"};
    using Kind = account::AccountError::Kind;
    if (error.kind() == Kind::Network) return shell::ui_text(kNetwork);
    if (error.kind() == Kind::SignIn) {
        if (error.detail().find("busy") != std::string::npos) return shell::ui_text(kBusy);
        if (error.detail().find("timed out") != std::string::npos) return shell::ui_text(kTimedOut);
    }
    return shell::ui_text(kFailed);
}

// The scan comes first so that the upload and the totals include what was just read. The report's
// upload stays empty when none was asked for, which pass_done tells apart from a failed one. If
// load_ledger throws, the slot stays empty and the next pass loads again.
UsageReport hub_usage_task(const std::filesystem::path& dir, LedgerSlot& slot, account::AccountSession& session,
                           bool upload, const base::Clock& clock) {
    // Held for the whole pass, upload included; a pass that threw left the store as it stands.
    std::lock_guard lock(slot.mutex);
    if (!slot.store) slot.store = account::load_ledger(dir, clock);
    account::UsageStore& store = *slot.store;
    account::scan_transcripts(store);
    UsageReport report;
    if (upload) report.upload = account::upload_usage(session, store);
    report.week = account::week_totals(store);
    report.summary = account::usage_summary(store);
    return report;
}

// Builds the whole line first, so it normally leaves in one write and lines from different threads
// are not mixed. A short write goes on with the rest: 10 of 40 bytes taken leaves 30.
void write_error_line(std::string_view text) {
    std::string line = "nuvrin-bees: ";
    line.append(text).push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // no stream, or nobody reading it
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace feed
