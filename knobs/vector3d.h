// SPDX-License-Identifier: GPL-3.0-or-later
// Vector3D: three floats, used for a knob's position (world units) and its colour (r, g, b in
// 0..1).
#pragma once

class Vector3D {
  public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    //! A vector at (0, 0, 0).
    Vector3D() = default;

    //! Assign all three components.
    void set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
    }
};
