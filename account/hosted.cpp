/*
 * Builds the hosted API's usage upload and leaderboard query on top of an `AccountSession`. Each
 * call composes its URL, then goes through `with_token_retry`, which supplies the token and makes
 * at most two attempts, and a decoder turns the reply's data into a typed value. `upload_usage`
 * ties the session to the local store: it picks the unsent days, posts them, and marks them only
 * after the post succeeded. The decoders treat a missing member as its default but refuse one of
 * the wrong type.
 */
#include "account/hosted.hpp"

#include <fmt/format.h>

namespace account {

namespace {

using base::Json;

// A request with the session's token, repeated once with a fresh one when the server says the
// token is not (or no longer) valid.
template <class T, class Call>
AccountResult<T> with_token_retry(AccountSession& session, Call&& call) {
    // With no token the call is never made, and the session's own error is returned.
    auto token = session.access_token();
    if (!token) return std::unexpected(token.error());
    AccountResult<T> r = call(*token);
    // Only NotSignedIn leads to a second attempt; success and other failures go straight back to
    // the caller.
    if (r || r.error().kind() != AccountError::Kind::NotSignedIn) return r;
    // The refused token must be dropped first, or the next line could hand back the same one.
    session.drop_access_token();
    token = session.access_token();
    if (!token) return std::unexpected(token.error());
    // The second result is final even if it is NotSignedIn again, so a server that keeps refusing
    // cannot cause a loop.
    return call(*token);
}

// Reads an optional unsigned member, with the width of `T` as its limit. For a 32-bit `T`,
// 4294967295 is accepted and 4294967296 fails with "below 2^32". Negative numbers, fractions and
// null fail as well; only an absent key gives the fallback.
template <class T>
base::Result<T> uint_member(const Json& obj, std::string_view key, T fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<T>::max())
        return base::fail(fmt::format("`{}` must be an unsigned integer below 2^{}", key, sizeof(T) * 8));
    return static_cast<T>(it->get<std::uint64_t>());
}

// An absent key gives an empty string, while null is an error like any other value that is not a
// string.
base::Result<std::string> string_member(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::string();
    if (!it->is_string()) return base::fail(fmt::format("`{}` must be a string", key));
    return it->get<std::string>();
}

const char* window_text(BoardWindow w) {
    switch (w) {
        case BoardWindow::Today: return "day";
        case BoardWindow::ThisWeek: return "week";
        case BoardWindow::AllTime: return "all";
    }
    // Reached only by a value outside the enumerators.
    return "day";
}

}  // namespace

Json usage_body(std::string_view device_id, std::span<const DayEntry> days) {
    Json list = Json::array();
    for (const DayEntry& e : days) {
        Json d = Json::object();
        d["day"] = e.day;
        d["input"] = e.counts.input;
        d["output"] = e.counts.output;
        d["cache_creation"] = e.counts.cache_creation;
        d["cache_read"] = e.counts.cache_read;
        d["messages"] = e.counts.messages;
        list.push_back(std::move(d));
    }
    Json body = Json::object();
    body["device_id"] = std::string(device_id);
    body["client"] = std::string(kUserAgent);
    body["days"] = std::move(list);
    return body;
}

AccountResult<std::uint64_t> post_usage(AccountSession& session, std::string_view device_id, std::span<const DayEntry> days) {
    const std::string url = session.endpoints().api_base_url + "/bees/usage";
    // Built once and captured by reference, so a retry posts the same body.
    const Json body = usage_body(device_id, days);
    const auto decode = [](const Json& data) -> base::Result<std::uint64_t> {
        if (!data.is_object()) return base::fail("the reply's data must be an object");
        // A reply without "accepted" counts as 0, not as an error.
        return uint_member<std::uint64_t>(data, "accepted", 0);
    };
    return with_token_retry<std::uint64_t>(session, [&](const std::string& token) {
        return api_post<std::uint64_t>(session.endpoints(), url, body, token, decode);
    });
}

AccountResult<std::uint64_t> upload_usage(AccountSession& session, UsageStore& store) {
    const std::optional<Profile> profile = session.current_profile();
    // The user id selects which days are unsent and whose days get marked, so nothing can be done
    // without a profile.
    if (!profile) return std::unexpected(AccountError::not_signed_in());
    const std::vector<DayEntry> days = unsent_days(store, profile->user_id);
    // With nothing to send, neither the device id is loaded nor a request made.
    if (days.empty()) return 0;
    const std::string device_id = load_device_id(store);
    auto sent = post_usage(session, device_id, days);
    // Returning here leaves the days unmarked, so a later upload can pick them up again.
    if (!sent) return std::unexpected(sent.error());
    // Only what the service accepted counts as sent.
    mark_sent(store, profile->user_id, days);
    return days.size();
}

// All or nothing: one malformed entry or a malformed `me` fails the whole board. An absent
// `entries` gives an empty list, and accepted entries keep the order of the array, without sorting
// by rank or dropping duplicates.
base::Result<Board> decode_board(const Json& data) {
    if (!data.is_object()) return base::fail("the board must be an object");
    Board board;
    if (auto it = data.find("entries"); it != data.end()) {
        if (!it->is_array()) return base::fail("`entries` must be an array");
        board.entries.reserve(it->size());
        for (const Json& e : *it) {
            if (!e.is_object()) return base::fail("an entry must be an object");
            BoardEntry entry;
            auto rank = uint_member<std::uint32_t>(e, "rank", 0);
            auto total = uint_member<std::uint64_t>(e, "total", 0);
            auto output = uint_member<std::uint64_t>(e, "output", 0);
            auto user_id = string_member(e, "user_id");
            auto name = string_member(e, "display_name");
            auto handle = string_member(e, "x_handle");
            auto x_url = string_member(e, "x_url");
            // All results are checked before any is dereferenced below. The strings come first, so
            // when a string and a number are both bad, the string's error is the one reported.
            for (const base::Result<std::string>* r : {&user_id, &name, &handle, &x_url})
                if (!*r) return std::unexpected(r->error());
            if (!rank) return std::unexpected(rank.error());
            if (!total) return std::unexpected(total.error());
            if (!output) return std::unexpected(output.error());
            entry.rank = *rank;
            entry.user_id = std::move(*user_id);
            entry.display_name = std::move(*name);
            entry.x_handle = std::move(*handle);
            entry.x_url = std::move(*x_url);
            entry.total = *total;
            entry.output = *output;
            // Unlike the other strings, the avatar may be null; null and absent both leave the
            // optional empty.
            if (auto a = e.find("avatar_url"); a != e.end() && !a->is_null()) {
                if (!a->is_string()) return base::fail("`avatar_url` must be a string");
                entry.avatar_url = a->get<std::string>();
            }
            board.entries.push_back(std::move(entry));
        }
    }
    // An absent or null `me` leaves `board.me` empty, whereas an empty object gives a `BoardMe` of
    // zeros.
    if (auto it = data.find("me"); it != data.end() && !it->is_null()) {
        if (!it->is_object()) return base::fail("`me` must be an object");
        auto rank = uint_member<std::uint32_t>(*it, "rank", 0);
        auto total = uint_member<std::uint64_t>(*it, "total", 0);
        auto output = uint_member<std::uint64_t>(*it, "output", 0);
        if (!rank) return std::unexpected(rank.error());
        if (!total) return std::unexpected(total.error());
        if (!output) return std::unexpected(output.error());
        board.me = BoardMe{*rank, *total, *output};
    }
    return board;
}

AccountResult<Board> fetch_leaderboard(AccountSession& session, BoardWindow window, std::uint32_t limit) {
    const std::string url = session.endpoints().api_base_url + "/bees/leaderboard";
    // An out-of-range limit is adjusted, not refused: 0 becomes 1 and 500 becomes 200.
    const std::uint32_t n = std::clamp<std::uint32_t>(limit, 1, 200);
    const Query query{{"window", window_text(window)}, {"limit", std::to_string(n)}};
    return with_token_retry<Board>(session, [&](const std::string& token) {
        return api_get<Board>(session.endpoints(), url, query, token, decode_board);
    });
}

}  // namespace account
