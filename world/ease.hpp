#pragma once
// The one easing curve of the program's motion, shared by the shell's tweens and the games'
// eased moves: the cubic Bézier (0.38, 0.7, 0.125, 1.0) of a progress 0..1.
namespace world {

// 0 below 0 (and for NaN), 1 from 1 on.
float ease(float x);

}  // namespace world
