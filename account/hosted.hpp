#pragma once
// The two calls of the hosted API beyond the sign-in: the usage upload (the days that are new or
// changed since their last upload, then recorded as sent) and the leaderboard query. Both retry
// once, with a refreshed token, when the server refuses the cached one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/api.hpp"
#include "account/session.hpp"
#include "account/usage.hpp"

namespace account {

// The upload's body: {"device_id", "client", "days": [{"day", "input", ...}]}, keys in that order.
base::Json usage_body(std::string_view device_id, std::span<const DayEntry> days);
// POST /bees/usage; the reply's "accepted" count.
AccountResult<std::uint64_t> post_usage(AccountSession& session, std::string_view device_id, std::span<const DayEntry> days);
// Sends the signed-in user's unsent days and marks them sent; the number of days sent.
AccountResult<std::uint64_t> upload_usage(AccountSession& session, UsageStore& store);

enum class BoardWindow { Today, ThisWeek, AllTime };

struct BoardEntry {
    std::uint32_t rank = 0;
    std::string user_id;
    std::string display_name;
    std::optional<std::string> avatar_url;
    std::string x_handle;
    std::string x_url;
    std::uint64_t total = 0;
    std::uint64_t output = 0;
    friend bool operator==(const BoardEntry&, const BoardEntry&) = default;
};

struct BoardMe {
    std::uint32_t rank = 0;
    std::uint64_t total = 0;
    std::uint64_t output = 0;
    friend bool operator==(const BoardMe&, const BoardMe&) = default;
};

struct Board {
    std::vector<BoardEntry> entries;
    std::optional<BoardMe> me;
    friend bool operator==(const Board&, const Board&) = default;
};

// The reply's data as a Board.
base::Result<Board> decode_board(const base::Json& data);
// GET /bees/leaderboard?window=…&limit=… (the limit kept within 1..200).
AccountResult<Board> fetch_leaderboard(AccountSession& session, BoardWindow window, std::uint32_t limit);

}  // namespace account
