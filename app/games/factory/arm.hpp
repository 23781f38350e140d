#pragma once
// The robot arm's pose: two links from the shoulder above the turntable to the wrist above the
// head, solved each frame from where the head is. A head beyond reach stretches the forearm.
#include "world/games/factory.hpp"

namespace games {

struct ArmFrame {
    float yaw = 0;  // from the pivot toward the head
    world::games::Vec3 shoulder, elbow, wrist;
    world::games::Vec3 far_finger, near_finger;  // where each finger box stands (its bottom)
};

// The pose for the head at `head` with the claw open by `claw`.
ArmFrame solve_arm(world::games::Vec3 head, float claw);

}  // namespace games
