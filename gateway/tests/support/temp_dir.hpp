#pragma once
// The shared temp folder, under the gateway's namespace.
#include "testing/temp_dir.hpp"

namespace gateway {

using nbtest::TempDir;

}  // namespace gateway
