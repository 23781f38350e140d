#pragma once
// File operations of the file tree: a rename that never replaces, the freedesktop trash (Trash
// specification 1.0: the home trash, else the top directory's), and a removal of a folder tree
// that walks by descriptors, so a link met inside is removed as a link and never entered.
// Paths are byte strings (any name the file system holds); failures give the errno and a text
// ready to show ("No such file or directory (os error 2)").
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct FileError {
    int code = 0;  // errno, or 0 for a failure of our own
    std::string message;
    friend bool operator==(const FileError&, const FileError&) = default;
};
using FileResult = std::expected<void, FileError>;

// renameat2 with RENAME_NOREPLACE: EEXIST when `to` exists. A file system that refuses the flag
// gets a check right before a plain rename.
FileResult rename_no_replace(const std::string& from, const std::string& to);
// A plain rename onto `to` only while `to` is the same file as `from` (a case-insensitive file
// system showing the old name under the new case); EEXIST otherwise.
FileResult rename_onto_same_file(const std::string& from, const std::string& to);

// Moves `path` (a file, folder or link) into the trash of its drive: the home trash when the path
// lies on the home trash's device, else the top directory's. Never copies and never deletes.
FileResult move_to_trash(const std::string& path);

// Removes `path`: a folder with everything in it (links inside removed as links), anything else
// as one entry. Stops at the first failure, leaving what was not removed.
FileResult remove_tree(const std::string& path);

// "%"-encoding of a path's bytes as in URIs, "/" kept: what a .trashinfo's Path= holds.
std::string percent_encode_path(const std::string& path);
// The bytes back from that encoding; nothing for a malformed "%" or an encoded NUL.
std::optional<std::string> percent_decode_path(std::string_view text);

}  // namespace platform
