// SPDX-License-Identifier: GPL-3.0-or-later
// The one camera the scene is seen through: the reshape callback sets it, and the mouse maps
// pointer pixels back through it onto the plane the instrument is drawn in.
#pragma once

#include <cstdint>

constexpr double kFieldOfViewY = 45.0;  // vertical, in degrees
constexpr double kNearPlane = 1.0;
constexpr double kFarPlane = 300.0;

struct CameraPoint {
    double x, y, z;
};

constexpr CameraPoint kEye{0.0, 0.0, 10.0};
constexpr CameraPoint kLookAt{0.0, 0.0, 0.0};
constexpr CameraPoint kUp{0.0, 1.0, 0.0};

//! Aspect ratio of a window as the projection takes it: divided in single precision.
inline double aspectRatio(int64_t width, int64_t height) {
    return static_cast<double>(static_cast<float>(width) / static_cast<float>(height));
}
