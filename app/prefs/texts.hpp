#pragma once
// Texts more than one settings page shows.
#include "app/shell/texts.hpp"

namespace prefs::texts {

inline constexpr shell::TextRecord kOn{"On", "开", "オン"};
inline constexpr shell::TextRecord kOff{"Off", "关", "オフ"};
inline constexpr shell::TextRecord kSystem{"System", "跟随系统", "システムに合わせる"};

}  // namespace prefs::texts
