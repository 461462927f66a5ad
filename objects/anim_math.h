// Interpolation helpers of the animation tracks (internal to objects/anim_*).
#pragma once

namespace scenara::anim_detail {

// Catmull-Rom spline through p1 (s = 0) and p2 (s = 1) with p0 and p3 as the outer controls.
inline float CatmullRom(float p0, float p1, float p2, float p3, float s) {
    const float s2 = s * s;
    const float s3 = s2 * s;
    return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
}

}  // namespace scenara::anim_detail
