#pragma once
// One API key per provider, in keys/<id>.key under the data directory (mode 0600, folder 0700).
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace hive {

// A provider id names a file in keys/: it must not be empty, "." or "..", nor hold "/" or NUL.
base::Result<> check_provider_id(std::string_view id);

// The trimmed key, never empty. For "deepseek" the older deepseek.key is read when the file in
// keys/ cannot be.
base::Result<std::string> read_key(std::string_view provider_id);

// Stores the key, trimmed, with one line feed.
base::Result<> write_key(std::string_view provider_id, std::string_view key);

// White space removed at both ends (every Unicode white-space character).
std::string_view trim_unicode(std::string_view text);

}  // namespace hive
