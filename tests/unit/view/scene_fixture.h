// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up for the scene drawing tests: a clean recorder and the globals the drawing reads,
// put back after every test so that the cases stay independent of their order.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "gl_recorder.h"
#include "state/globals.h"

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        glrec::reset();
        g_count = 0;
        g_sequenceRate = 20;
        g_t = 0;
        g_sequenceStatus = false;
    }
    void TearDown() override {
        EXPECT_EQ(glrec::depth(), 0) << "every push is popped";
        g_count = saved_.count;
        g_sequenceRate = saved_.rate;
        g_t = saved_.t;
        g_sequenceStatus = saved_.running;
    }

    static constexpr double kDegrees = 180.0 / 3.14159265358979323846;

    // Direction of the segment from a to b in degrees, in (-180, 180].
    static double directionDeg(const glrec::Vertex& a, const glrec::Vertex& b) {
        return std::atan2(b.y - a.y, b.x - a.x) * kDegrees;
    }
    // Difference of two angles in degrees, folded into (-180, 180].
    static double angleDiff(double a, double b) {
        double d = std::fmod(a - b, 360.0);
        if (d > 180.0) d -= 360.0;
        if (d <= -180.0) d += 360.0;
        return d;
    }
    static double distance(const glrec::Vertex& v) { return std::hypot(v.x, v.y); }

  private:
    struct Saved {
        int32_t count = g_count;
        int32_t rate = g_sequenceRate;
        int32_t t = g_t;
        bool running = g_sequenceStatus;
    } saved_;
};
