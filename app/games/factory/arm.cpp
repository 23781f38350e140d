#include "app/games/factory/arm.hpp"

#include <algorithm>
#include <cmath>

namespace games {

ArmFrame solve_arm(world::games::Vec3 head, float claw) {
    namespace wg = world::games;
    ArmFrame out;
    const float x = head.x - wg::kPivotX, y = head.y - wg::kPivotY;
    out.yaw = std::atan2(y, x);
    const float reach = std::hypot(x, y);
    const float v = (head.z + 0.28f) - 0.8f;  // the wrist above the shoulder
    // Links of 1.3 and 1.2; reach and the cosine are clamped, so nothing here gives NaN.
    const float d = std::clamp(std::hypot(reach, v), 0.10099991f, 2.499f);
    const float cos_a = std::clamp((d * d + 1.6899998f - 1.44f) / (2.6f * d), -1.0f, 1.0f);
    const float up = std::acos(cos_a) + std::atan2(v, reach);  // elbow up
    const float c = std::cos(out.yaw), s = std::sin(out.yaw);
    out.shoulder = {wg::kPivotX, wg::kPivotY, 0.8f};
    out.elbow = {wg::kPivotX + 1.3f * std::cos(up) * c, wg::kPivotY + 1.3f * std::cos(up) * s, 0.8f + 1.3f * std::sin(up)};
    out.wrist = {head.x, head.y, head.z + 0.28f};
    const float off = claw / 2 + 0.025f;
    const wg::Vec3 plus{head.x - s * off, head.y + c * off, head.z - 0.2f}, minus{head.x + s * off, head.y - c * off, head.z - 0.2f};
    // The far one has the smaller x + y; on a tie the + side.
    if (minus.x + minus.y < plus.x + plus.y) {
        out.far_finger = minus, out.near_finger = plus;
    } else {
        out.far_finger = plus, out.near_finger = minus;
    }
    return out;
}

}  // namespace games
