/*
 * Both labels take the same path: the age is subtracted with saturation, the largest unit that
 * fits it is looked up, and the whole quotient goes into that unit's text for the current
 * language. An age with no unit, which is one under a minute or in the future, becomes the "now"
 * text instead.
 */
#include "app/git/time_label.hpp"

#include <limits>
#include <string_view>

#include "app/shell/texts.hpp"

namespace git_ui {

namespace {

struct Unit {
    std::int64_t seconds;
    std::string_view one, other, zh, ja;
    std::string_view short_en, short_zh, short_ja;
};

// Sorted from the largest unit down, because unit_of takes the first row that fits; a smaller unit
// placed earlier would hide the larger ones.
constexpr Unit kUnits[] = {
    {31'536'000, "# year ago", "# years ago", "# 年前", "#年前", "#y", "#年", "#年"},
    {2'592'000, "# month ago", "# months ago", "# 个月前", "#か月前", "#mo", "#个月", "#か月"},
    {604'800, "# week ago", "# weeks ago", "# 周前", "#週間前", "#w", "#周", "#週"},
    {86'400, "# day ago", "# days ago", "# 天前", "#日前", "#d", "#天", "#日"},
    {3'600, "# hour ago", "# hours ago", "# 小时前", "#時間前", "#h", "#时", "#時間"},
    {60, "# min ago", "# min ago", "# 分钟前", "#分前", "#m", "#分", "#分"},
};

constexpr shell::TextRecord kNow{"now", "刚刚", "たった今"};
constexpr shell::TextRecord kShortNow{"now", "刚刚", "今"};

std::int64_t age_of(std::int64_t time, std::int64_t now) {
    std::int64_t age = 0;
    // A commit time is outside input: a crafted one near the limits must not wrap the age.
    if (__builtin_sub_overflow(now, time, &age)) age = time > now ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return age;
}

// Null for an age under 60, negative ones included, so callers test it before they divide. An age
// of 864'000 (10 days) falls short of the year and month rows and stops at the week.
const Unit* unit_of(std::int64_t age) {
    if (age < 60) return nullptr;
    for (const Unit& u : kUnits)
        if (age >= u.seconds) return &u;
    return nullptr;
}

}  // namespace

std::string relative_time_label(std::int64_t time, std::int64_t now) {
    const std::int64_t age = age_of(time, now);
    const Unit* u = unit_of(age);
    if (!u) return std::string(shell::ui_text(kNow));
    const std::uint8_t lang = shell::language();
    // Division drops the remainder: 13 days are 1'123'200 / 604'800 = 1 week. The age is at least
    // 60 here, so the unsigned cast is exact.
    const auto n = static_cast<std::uint64_t>(age / u->seconds);
    if (lang == 1) return shell::count_text(lang, n, u->zh, u->zh);
    if (lang == 2) return shell::count_text(lang, n, u->ja, u->ja);
    return shell::count_text(0, n, u->one, u->other);
}

std::string short_time_label(std::int64_t time, std::int64_t now) {
    const std::int64_t age = age_of(time, now);
    const Unit* u = unit_of(age);
    if (!u) return std::string(shell::ui_text(kShortNow));
    const std::uint8_t lang = shell::language();
    const auto n = static_cast<std::uint64_t>(age / u->seconds);
    const std::string_view form = lang == 1 ? u->short_zh : lang == 2 ? u->short_ja : u->short_en;
    return shell::count_text(lang == 1 || lang == 2 ? lang : 0, n, form, form);
}

}  // namespace git_ui
