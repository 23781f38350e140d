#include "world/ease.hpp"

#include <algorithm>
#include <cmath>

namespace world {

float ease(float x) {
    if (!(x > 0)) return 0;  // NaN eases to the start
    if (x >= 1) return 1;
    // x(t) of the curve solved for t by Newton steps, then y(t).
    float t = x;
    for (int i = 0; i < 8; ++i) {
        const float err = 1.14f * t - 1.905f * t * t + 1.765f * t * t * t - x;
        if (std::abs(err) < 1e-6f) break;
        const float slope = 1.14f - 3.81f * t + 5.295f * t * t;
        if (std::abs(slope) < 1e-6f) break;
        t = t - err / slope;
    }
    t = std::clamp(t, 0.0f, 1.0f);
    return 2.1f * t - 1.1999998f * t * t + 0.099999905f * t * t * t;
}

}  // namespace world
