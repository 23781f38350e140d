#pragma once
// File helpers: whole-file reads, atomic whole-file writes through a temp sibling, appends.
// Every write that replaces a whole file goes through a temp sibling and a rename, so a crash, a
// full disk or a kill leaves either the old content or the new one, never a torn file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "base/error.hpp"
#include "platform/fd.hpp"

namespace base {

struct WriteOptions {
    // Name of the temp sibling; empty means one made unique for this call.
    std::string temp_name;
    // Mode of a newly created file (the umask applies).
    mode_t mode = 0644;
    // Set the mode even when it is stricter than what the umask allows (for secrets).
    bool exact_mode = false;
    // fsync the file before the rename, where losing it would lose user data.
    bool sync = false;
};

// Writes `data` to a temp sibling and renames it over `path`. The folder must exist.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view data, const WriteOptions& options = {});

// Replaces the content of a file that another program owns (created with `mode` when missing):
// the bytes go to a uniquely named temp sibling beside the file itself (beside a link's final
// target, so a linked dotfile stays linked), take the replaced file's mode, are fsynced and
// renamed over it, and the folder is fsynced after.
Result<> write_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0644);

// The path a chain of symbolic links at `path` ends at (`path` itself when it is no link); the
// target need not exist. Fails on a loop.
Result<std::filesystem::path> final_target(const std::filesystem::path& path);

// The whole file; errors carry the system's message.
Result<std::string> read_file(const std::filesystem::path& path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file_opt(const std::filesystem::path& path);

// The read for every file that outside input names (trace lines, hives, transcripts, a CLI's
// settings): the whole file when it is a regular file of at most `max_bytes`. The open never
// blocks (a FIFO or device is refused, not waited on), a file whose size is past the cap is
// refused before reading and reading stops past it ("larger than N bytes"); every error is
// prefixed by the path.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);
// The same read for a file that belongs to the folder `root` (a repository's own file): refused
// unless its real path, every link resolved, lies inside the real path of `root`; the resolved
// path is opened without following a link, so a link swapped in meanwhile is refused as well.
Result<std::string> read_regular_file_in(const std::filesystem::path& root, const std::filesystem::path& path,
                                         std::size_t max_bytes);
// Whether `path` is `root` or lies below it, compared component by component (no link resolved).
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);
// The rest of an open regular file, from its current offset, with the same cap.
Result<std::string> read_open_file(int fd, std::size_t max_bytes);
// A settings or meta file is small: the cap for reading one.
inline constexpr std::size_t kSmallFileLimit = 4u << 20;
// The file opened for reading, when it is a regular file: its type is looked at before the open
// (a device is never opened) and again after it; the open never blocks and never makes a
// terminal ours. Errors carry no path: the caller names what the file was.
Result<platform::Fd> open_regular(const std::filesystem::path& path);

// Edits a file that another program owns and may save at any moment, by rename or in place.
// `edit` gets the current text (absent for a missing file) and gives the new text, or absent to
// leave the file alone; an error from it is returned as it is. The file (a link's final target)
// must be a regular file of at most `max_bytes` that its mode lets us write, and the new text must
// fit the same cap; it is never opened blocking. An existing file that is empty, or that changes
// while it is read, is read again after a short pause and refused if it stays so (a save in
// progress leaves it so). The new text goes to a temp sibling as `write_file` does and replaces the
// file only while the file is still the version edited (bytes, size, modification time, inode).
// The two are exchanged in one rename, and what comes out is compared with what was edited: a
// save that came in before the exchange, or went on in place into the file exchanged out, is
// edited in again. After `tries` rounds the edit fails. A missing file is created without
// replacing one made meanwhile (renameat2's flag, or a hard link where the file system lacks it).
// On a file system without the exchange the last check before a plain rename is the last word,
// and a note says so. A save made in place through a descriptor opened before the exchange and
// written after the final comparison is not seen. Returns notes for the user; errors name the file.
Result<std::vector<std::string>> edit_file(
    const std::filesystem::path& path, std::size_t max_bytes,
    const std::function<Result<std::optional<std::string>>(const std::optional<std::string>&)>& edit, int tries = 5);

// For whole-program tests: a process whose BEES_TEST_KILL_AT names this point kills itself there,
// so a test can stop a writer at a chosen step.
void test_kill_point(std::string_view point);
// For tests in one process: `hook` runs at each point that test_kill_point marks in an edit, and
// before each renameat2 with flags ("rename-exchange", "rename-noreplace"), where an errno it
// returns fails the call as a file system without the flags does. Set only while no edit runs.
void set_test_hook(std::function<int(std::string_view point)> hook);

// Appends `data` with one write(2) on an O_APPEND descriptor, so concurrent appenders never
// interleave inside a line.
Result<> append_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0644);

// Creates the folder and its missing parents.
Result<> create_dirs(const std::filesystem::path& dir);
// The same, each folder it creates made with `mode` (existing ones are left as they are).
Result<> create_dirs(const std::filesystem::path& dir, mode_t mode);

// The path as text, for messages.
inline std::string display(const std::filesystem::path& p) { return p.string(); }

}  // namespace base
