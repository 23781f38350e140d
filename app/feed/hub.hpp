#pragma once
// The account side of one window: the shared account session, whether somebody is signed in, the
// browser sign-in and the log-out, and the usage figures kept fresh by a loop that runs a pass over
// the local transcripts at start, then every ten minutes or when asked, uploading the unsent days
// while signed in (a failed upload is tried again after 30 s, doubling up to ten minutes). Members
// change only on the UI thread; the slow work runs on the background pool.
//
//     auto hub = app.new_entity<feed::Hub>([](auto& cx) { return feed::Hub(cx); });
//     hub.update(app, [](feed::Hub& h, auto& cx) { feed::begin_sign_in(h, account::SignInProvider::X, cx); });
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/api.hpp"
#include "account/session.hpp"
#include "account/sign_in.hpp"
#include "account/usage.hpp"
#include "platform/credentials.hpp"
#include "ui/app/app.hpp"

namespace feed {

// What the program hands every hub: the credential store (the Secret Service in the program, a
// test's own store in tests), the endpoints, the sign-in's browser opener and the account folder.
// An application global; a hub made without it uses the build's endpoints and no stored secrets.
struct AccountServices {
    std::shared_ptr<platform::CredentialStore> store;
    account::AccountEndpoints endpoints = account::default_endpoints();
    account::SignInOptions sign_in;
    std::filesystem::path account_dir;  // empty: hive::account_dir()
};

enum class AccountStateKind : std::uint8_t { Loading, SignedOut, SigningIn, SignedIn };

struct AccountState {
    AccountStateKind kind = AccountStateKind::Loading;
    std::optional<account::Profile> profile;  // only with SignedIn

    static AccountState loading() { return {}; }
    static AccountState signed_out() { return {AccountStateKind::SignedOut, std::nullopt}; }
    static AccountState signing_in() { return {AccountStateKind::SigningIn, std::nullopt}; }
    static AccountState signed_in(account::Profile p) { return {AccountStateKind::SignedIn, std::move(p)}; }
    bool is_signed_in() const { return kind == AccountStateKind::SignedIn; }
    friend bool operator==(const AccountState& a, const AccountState& b) {
        return a.kind == b.kind && (a.kind != AccountStateKind::SignedIn || a.profile == b.profile);
    }
};

// Emitted on every change of `Hub::state`.
struct AccountChanged {};

struct SigningIn {
    account::SignInProvider provider = account::SignInProvider::Google;
    std::shared_ptr<std::atomic<bool>> cancel;
    // Set when no browser could be opened: the address for the user to open, and why.
    std::optional<std::string> manual_url;
    std::string browser_error;
};

// The usage store of a window, held for a whole pass.
struct LedgerSlot {
    std::mutex mutex;
    std::optional<account::UsageStore> store;
};

// One pass's result; `upload` is absent when the pass was not asked to upload.
struct UsageReport {
    std::optional<account::AccountResult<std::uint64_t>> upload;
    account::WeekTotals week;
    account::UsageSummary summary;
};

class UsageLoop;

class Hub : public ui::EventEmitter<AccountChanged> {
public:
    explicit Hub(ui::Context<Hub>& cx);
    Hub(Hub&&) noexcept;
    Hub& operator=(Hub&&) noexcept;
    ~Hub();

    std::shared_ptr<account::AccountSession> session;
    AccountState state;
    std::optional<SigningIn> signing_in;
    std::optional<std::string> notice;
    std::optional<account::WeekTotals> week;
    // Replaced only when the content changes, so a reader tells a change by identity.
    std::shared_ptr<const account::UsageSummary> summary;
    // Usage passes applied so far.
    std::uint64_t passes = 0;
    // true: upload now (and reset the retry delay); false: a pass only.
    std::shared_ptr<ui::Channel<bool>::Sender> requests;

    ui::Task<std::optional<account::Profile>> load_task;
    std::shared_ptr<UsageLoop> loop_task;  // the only owner: dropping the hub ends the loop
};

void begin_sign_in(Hub& hub, account::SignInProvider provider, ui::Context<Hub>& cx);
// Asks a waiting sign-in to stop; it ends as cancelled, without a notice.
void cancel_sign_in(const Hub& hub);
void log_out(Hub& hub, ui::Context<Hub>& cx);
void clear_stale_profile(Hub& hub, ui::Context<Hub>& cx);
// The only writer of `state`: emits `AccountChanged` and notifies only on a change.
void set_hub_profile(Hub& hub, AccountState next, ui::Context<Hub>& cx);
// Asks for a pass (`upload`: and an upload now); false once the loop has ended.
bool request_usage_pass(const Hub& hub, bool upload);

// The notice of a failed sign-in in the current language.
std::string_view sign_in_notice(const account::AccountError& error);

// One pass on the calling thread: the ledger loaded into the slot when empty, the transcripts
// scanned, the upload when asked, then the figures.
UsageReport hub_usage_task(const std::filesystem::path& dir, LedgerSlot& slot, account::AccountSession& session,
                           bool upload, const base::Clock& clock);

// "nuvrin-bees: " + text + "\n" on standard error; a closed or missing stream is ignored.
void write_error_line(std::string_view text);

}  // namespace feed
