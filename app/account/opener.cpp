#include "app/account/opener.hpp"

#include <chrono>
#include <future>
#include <memory>

namespace account_views {

std::function<std::optional<std::string>(const std::string& url)> ui_thread_opener(ui::App& app, UrlOpen open) {
    return [&app, open = std::move(open)](const std::string& url) -> std::optional<std::string> {
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto outcome = answer->get_future();
        app.foreground().post([open, url, answer] {
            auto opened = open(url);
            answer->set_value(opened ? std::nullopt : std::optional<std::string>(opened.error().to_string()));
        });
        // A UI thread that has stopped (the program is quitting) never answers; the sign-in must
        // not hold the pool's shutdown for that.
        if (outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "the desktop did not answer";
        try {
            return outcome.get();
        } catch (const std::future_error&) {
            return "the desktop did not answer";
        }
    };
}

}  // namespace account_views
