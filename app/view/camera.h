// SPDX-License-Identifier: GPL-3.0-or-later
// The one camera the scene is seen through: the reshape callback sets it, and the mouse maps
// pointer pixels back through it onto the plane the instrument is drawn in. It frames the
// instrument as the default window does at any size: a window of the default's aspect or wider
// shows the plane's height the default shows, a narrower one the default's width, so the whole
// instrument is always inside. The line widths follow the same scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "state/globals.h"
#include "state/layout.h"

constexpr double kFieldOfViewY = 45.0;  // vertical, in degrees, at the default aspect or wider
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

//! Whether a window is narrower than the default's aspect, compared exactly in whole pixels.
inline bool narrowerThanDefault(int64_t width, int64_t height) {
    return width * kDefaultWindowHeight < height * kDefaultWindowWidth;
}

//! The vertical field of view, in degrees, for a window: kFieldOfViewY itself unless the window
//! is narrower than the default's aspect, where it opens until the default's width fits.
inline double fieldOfViewY(int64_t width, int64_t height) {
    if (!narrowerThanDefault(width, height)) return kFieldOfViewY;
    const double half = std::tan(kFieldOfViewY / 2.0 * kPi / 180.0);
    const double widen = static_cast<double>(height * kDefaultWindowWidth) /
                         static_cast<double>(width * kDefaultWindowHeight);
    return 2.0 * std::atan(half * widen) * 180.0 / kPi;
}

//! Tangent of half the vertical field of view: the plane's half height seen, per unit of the
//! eye's distance.
inline double halfViewTangent(int64_t width, int64_t height) {
    return std::tan(fieldOfViewY(width, height) / 2.0 * kPi / 180.0);
}

//! Window pixels a world unit spans on the plane z = 0 around the window's centre.
inline double pixelsPerUnit(int64_t width, int64_t height) {
    return static_cast<double>(height) / (2.0 * kEye.z * halfViewTangent(width, height));
}

//! How much larger than the default the window draws the picture: the smaller of its two scale
//! factors against the default size, exactly 1 at 1024 x 720.
inline double windowScale(int64_t width, int64_t height) {
    return std::min(static_cast<double>(width) / kDefaultWindowWidth,
                    static_cast<double>(height) / kDefaultWindowHeight);
}

//! A line's width in the window as last reshaped: its width at the default size, scaled with
//! the window so that lines keep their weight in a larger picture (a HiDPI display's).
inline float lineWidth(float atDefault) {
    return static_cast<float>(atDefault * windowScale(g_width, g_height));
}
