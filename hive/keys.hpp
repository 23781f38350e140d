#pragma once
// One API key per provider, in keys/<id>.key under the data directory (mode 0600, folder 0700).
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace hive {

// A provider id names a file in keys/: 1 to 64 of [A-Za-z0-9._-], and not "." or "..".
base::Result<> check_provider_id(std::string_view id);

// A key, once trimmed, is one word: no white space or control character inside it.
base::Result<> check_key(std::string_view key);

// The trimmed key, never empty. For "deepseek" the older deepseek.key is read when the file in
// keys/ cannot be. A key file that is a link, no regular file, or a key with white space or a
// control character inside is refused.
base::Result<std::string> read_key(std::string_view provider_id);

// Stores the key, trimmed, with one line feed, in a file of mode 0600 (folder 0700) written
// through a temp sibling.
base::Result<> write_key(std::string_view provider_id, std::string_view key);

// White space removed at both ends (every Unicode white-space character).
std::string_view trim_unicode(std::string_view text);

}  // namespace hive
