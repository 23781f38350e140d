#include "git/worktree.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "git/runner.hpp"
#include "git/text.hpp"
#include "platform/system.hpp"

namespace git {

std::vector<Worktree> parse_worktrees(std::string_view text) {
    std::vector<Worktree> out;
    std::optional<Worktree> current;
    auto close = [&] {
        if (current) out.push_back(std::move(*current));
        current.reset();
    };
    text::each_record(text, [&](std::string_view record) {
        auto sp = record.find(' ');
        std::string_view key = record.substr(0, sp);
        std::string_view value = sp == std::string_view::npos ? std::string_view() : record.substr(sp + 1);
        if (key == "worktree") {
            close();
            current.emplace();
            current->path = std::string(value);
            current->main = out.empty();
            return;
        }
        if (key.empty()) {
            close();
            return;
        }
        if (!current) return;
        if (key == "HEAD") current->head = std::string(value);
        else if (key == "branch") current->branch = std::string(value.starts_with("refs/heads/") ? value.substr(11) : value);
        else if (key == "detached") current->detached = true;
        else if (key == "bare") current->bare = true;
        else if (key == "locked") current->locked = true;
        else if (key == "prunable") current->prunable = true;
    });
    // `each_record` drops the empty piece after a final NUL, so an empty record in the middle
    // ends a worktree and the end of the text ends the last one.
    close();
    return out;
}

std::uint64_t count_changes(std::string_view text) {
    std::uint64_t n = 0;
    bool skip = false;
    text::each_record(text, [&](std::string_view r) {
        if (r.empty()) return;
        if (skip) {
            skip = false;
            return;
        }
        ++n;
        if (r[0] == 'R' || r[0] == 'C') skip = true;
    });
    return n;
}

base::Result<std::vector<Worktree>> read_worktrees(const std::filesystem::path& top_level, unsigned processors) {
    auto out = NB_TRY(run_git(top_level, {"worktree", "list", "--porcelain", "-z"}));
    std::vector<Worktree> list = parse_worktrees(git_text(std::move(out)));
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].bare && !list[i].prunable) todo.push_back(i);
    // A pool over the list: a swarm of fifty worktrees starts at most one git per processor.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < todo.size();) {
            Worktree& w = list[todo[k]];
            try {
                auto st = run_git(w.path, {"status", "--porcelain", "-z", "--untracked-files=normal"});
                w.changes = st ? count_changes(git_text(std::move(*st))) : 0;
            } catch (...) {
                w.changes = 0;
            }
        }
    };
    std::size_t workers = std::min<std::size_t>(todo.size(), processors ? processors : platform::processor_count());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer helpers; the calling thread works through the rest
        }
    }
    if (!todo.empty()) work();
    for (auto& t : threads) t.join();
    return list;
}

}  // namespace git
