/*
 * Carries the skill text inside the program and puts it, and after it the hook, in place on disk.
 * install_claude_integration() calls install_skill() first and goes on to the adapter when that
 * succeeds; NB_TRY passes an error up at each step. The text held here is the reference, so an
 * installed file that differs from it is overwritten.
 */
#include "hive/queen.hpp"
#include "base/verify.hpp"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "hive/cli/adapter.hpp"
#include "hive/cli/claude.hpp"
#include "base/fs.hpp"
#include "hive/paths.hpp"

namespace hive {

namespace fs = std::filesystem;

namespace {

// The front matter has to be the first bytes of the file, so the text starts right after the
// opening parenthesis, with no line feed between. Changing one character here makes the next
// install rewrite the file.
constexpr std::string_view kSkill = R"(---
name: bees
description: Fan out cheap DeepSeek worker bees in isolated git worktrees, then merge their branches. Use when a task splits into slices that touch disjoint files, such as many screens, many modules, a port across files, or bulk mechanical edits. You plan, write briefs, merge and verify; the bees write the code.
---

# The swarm method

You are the queen. You never write the slices yourself. You split, brief, launch, merge and verify.
Each bee is `claude -p` on DeepSeek in its own worktree `.claude/worktrees/bee-<name>` on branch `bee/<name>`.
Every bee you launch flies live in the NuvrinCode panel beside this terminal.

## 1. Split
- Slice by module and contract. Two slices never touch the same file.
- Both ends of a contract go into one slice.
- Order slices into waves. A wave only depends on waves already merged.

## 2. Brief
A bee knows nothing but its brief. Write one Markdown file per slice, `.bees/briefs/<wave>/<name>.md`:
- The goal, in one paragraph.
- The exact files to create or change.
- The pattern to copy: name the existing files to read first.
- The acceptance check: the command the bee runs before it commits.
- What not to do.
The first line of the brief is its title. It shows on the bee's card.

## 3. Launch
- One bee: `bees fly <name> <brief.md>`.
- A wave: `bees swarm .bees/briefs/<wave>`. It flies all briefs in parallel, re-flies once any bee that did not commit, and prints a table.
- Run long swarms in the background. Do not poll; `bees status` prints the hive when you need it.
- Bees branch from the current HEAD. Commit the plan and the briefs' prerequisites first.

## 4. Merge and verify
- `bees merge <name>...` merges each branch with `--no-ff`, then deletes its worktree and branch. It stops at the first conflict.
- Run the project's own build, typecheck and lint after every wave. Bees do not run heavy builds.
- Red gate: write a fix brief that pastes the errors, fly one fix bee, merge, re-run. After three red rounds, fix it yourself.
- `bees drop <name>...` throws a bee's work away.

## 5. House rules
`.bees/rules.md` in the repo is appended to every bee's system prompt. Put the self-check command and the project's conventions there.
)";

}  // namespace

std::string_view skill_text() { return kSkill; }

fs::path skill_path() { return join(claude_dir(), "skills") / "bees" / "SKILL.md"; }

// stat follows links, so a link to a regular file passes the type test. When nothing is at the
// path, stat fails, the refusal is passed over, and the folder and the file are created.
base::Result<fs::path> install_skill() {
    fs::path path = skill_path();
    // A FIFO or device there is refused from its type, never opened.
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return base::fail("{}: not a regular file; move it away", base::display(path));
    // A read that yields no value, as for an absent file, falls through to the write.
    if (auto current = base::read_regular_file(path, base::kSmallFileLimit); current && *current == kSkill) return path;
    fs::path dir = path.parent_path();
    // Holds because skill_path() puts two folders in front of the file name.
    NB_VERIFY(!dir.empty(), "skill path has a parent");
    NB_TRY(base::create_dirs(dir));
    NB_TRY(base::write_file(path, kSkill));
    return path;
}

base::Result<> install_claude_integration() {
    NB_TRY(install_skill());
    const CliAdapter* claude = adapter_for("claude");
    // The name looked up is a literal, so a null here means a mistake in the adapter list and not
    // bad input.
    NB_VERIFY(claude != nullptr, "the Claude Code adapter is listed");
    // The hook gets the program's path as BEES_HOME gives it now; after a change of that variable
    // the integration has to be installed again.
    NB_TRY(claude->install_hook(join(bin_dir(), "bees")));
    return {};
}

}  // namespace hive
