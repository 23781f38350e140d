#pragma once
// The operating-system facts every module needs: the user's home folder, the running program,
// program lookup on PATH, the processor count, and the system random source.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $HOME when set and non-empty, else the passwd entry of the real user, else ".".
std::filesystem::path home_dir();

// The absolute path of the running executable, when the system can tell it.
std::optional<std::filesystem::path> self_exe();

// The first executable regular file named `program` in a folder of PATH (split at ":"; an empty
// entry is the current folder). A name holding "/" is not searched.
std::optional<std::filesystem::path> find_on_path(std::string_view program);
// The same search in the folders of `path` instead of $PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view program, std::string_view path);

// The logical processors this process may run on (its affinity mask, else the online count);
// never 0.
unsigned processor_count();

// Fills `out` from the kernel's random source; aborts when the kernel cannot provide it,
// because no caller can go on safely without randomness.
void random_bytes(std::span<std::uint8_t> out);

// `n` random bytes as 2n lower-case hexadecimal characters.
std::string random_hex(std::size_t n);

// The user's preferred interface languages, most preferred first: LANGUAGE split at ":", then
// the first of LC_ALL, LC_MESSAGES and LANG that is set ("ja_JP.UTF-8", "zh_CN", "C"). Empty
// entries are left out.
std::vector<std::string> preferred_ui_languages();

}  // namespace platform
