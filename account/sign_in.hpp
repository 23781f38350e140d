#pragma once
// Browser sign-in with PKCE: a listener on 127.0.0.1 takes the browser back from the auth
// service's authorize page, the code is traded for tokens, which the session keeps, and then the
// tab gets a short page. Anyone can reach the listener, so a callback that does not sign in (an
// error, or a code made for another attempt's challenge, which fails at the exchange) is answered
// and the wait goes on. One blocking call of up to 300 s, cancelled through a flag.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/api.hpp"
#include "account/session.hpp"
#include "base/clock.hpp"

namespace account {

enum class SignInProvider : std::uint8_t { Google = 0, X = 1 };

struct SignInOptions {
    // The listener's port: by default the endpoints' (47823, the port the auth service expects);
    // 0 takes any free one (the redirect URL then names it).
    std::optional<std::uint16_t> port;
    const base::Clock* clock = &base::system_clock();
    // How long a connection may take to send its request line; up to 32 are read at once.
    std::chrono::milliseconds head_timeout{2000};
    // Opens the browser on a URL: none on success, else the system's text. By default xdg-open.
    std::function<std::optional<std::string>(const std::string& url)> open_browser;
    // When the browser cannot be opened: given the address and why, and the sign-in goes on
    // waiting for the user to open the address themselves. Unset: the sign-in fails at once.
    // Called on the sign-in's own thread.
    std::function<void(const std::string& url, const std::string& why)> browser_failed;
};

AccountResult<Profile> sign_in(AccountSession& session, SignInProvider provider, const std::atomic<bool>& cancel,
                               const SignInOptions& options = {});

// The authorize URL for a provider, a redirect URL and a PKCE challenge.
std::string authorize_url(std::string_view auth_base_url, SignInProvider provider, std::string_view redirect,
                          std::string_view challenge);
// The first value of `key` in the URL's query, form-decoded (invalid UTF-8 as U+FFFD).
std::optional<std::string> query_value(std::string_view url, std::string_view key);
// The HTML page the browser tab gets.
std::string callback_page(std::string_view title, std::string_view message);

// What the listener does with one request's bytes: none when it is not the callback (`not_found`
// then tells whether it gets the 404 answer), else the code or the error text.
struct CallbackRequest {
    bool not_found = false;
    bool callback = false;
    std::optional<std::string> code;
    std::string error;  // when there is no code
};
CallbackRequest read_callback_request(std::string_view bytes);

}  // namespace account
