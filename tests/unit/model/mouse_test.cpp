// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse: a press on a drawn knob steps that knob and no other, at any window size; the centre
// square switches record mode. Where a knob is drawn is worked out here from the camera itself
// (45 degree field of view, near 1, far 300, eye at (0, 0, 10) looking at the origin; a window
// narrower than 1024 : 720 sees as much of the plane's width as the default window does), with
// GLU's own projection, so the mapping under test is checked against the picture the user sees.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/shell/controls.h"
#include "app/shell/shell.h"
#include "gl_recorder.h"
#include "grid_fixture.h"
#include "state/globals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Size {
    int width, height;
};

void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

struct Pixel {
    int x, y;  // as GLUT reports a press: from the top-left corner, y downward
};

struct Point {
    double x, y;
};

// The camera of the picture for a window size, built as gluPerspective and gluLookAt define it.
class Camera {
  public:
    explicit Camera(Size s) : size_(s) {
        const double f = 1.0 / std::tan(45.0 / 2.0 * kPi / 180.0);
        const double aspect = static_cast<double>(s.width) / s.height;
        const double narrow = std::min(1.0, aspect / (1024.0 / 720.0));
        const double nearPlane = 1.0, farPlane = 300.0;
        proj_[0] = f * narrow / aspect;
        proj_[5] = f * narrow;
        proj_[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
        proj_[11] = -1.0;
        proj_[14] = 2.0 * farPlane * nearPlane / (nearPlane - farPlane);
        lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
        viewport_[2] = s.width;
        viewport_[3] = s.height;
        double x = 0, y = 0;
        gluProject(0, 0, 0, model_, proj_, viewport_, &x, &y, &planeDepth_);
    }

    //! The pixel on which world point p of the plane z = 0 is drawn.
    Pixel pixelOf(Point p) const {
        double x = 0, y = 0, z = 0;
        gluProject(p.x, p.y, 0, model_, proj_, viewport_, &x, &y, &z);
        // GL counts rows from the bottom; pixel (c, r) covers [c, c + 1) x [r, r + 1).
        return {static_cast<int>(std::floor(x)),
                size_.height - 1 - static_cast<int>(std::floor(y))};
    }

    //! The world point of the plane z = 0 seen at the centre of a pixel, where GL samples it.
    Point centreOf(Pixel p) const {
        double x = 0, y = 0, z = 0;
        gluUnProject(p.x + 0.5, size_.height - 1 - p.y + 0.5, planeDepth_, model_, proj_, viewport_,
                     &x, &y, &z);
        return {x, y};
    }

    bool inside(Pixel p) const {
        return p.x >= 0 && p.y >= 0 && p.x < size_.width && p.y < size_.height;
    }

  private:
    struct V {
        double x, y, z;
    };
    static V cross(V a, V b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static V unit(V a) {
        const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return {a.x / n, a.y / n, a.z / n};
    }
    static double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    void lookAt(V eye, V centre, V up) {
        const V f = unit({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
        const V s = unit(cross(f, up));
        const V u = cross(s, f);
        model_[0] = s.x, model_[4] = s.y, model_[8] = s.z;
        model_[1] = u.x, model_[5] = u.y, model_[9] = u.z;
        model_[2] = -f.x, model_[6] = -f.y, model_[10] = -f.z;
        model_[12] = -dot(s, eye), model_[13] = -dot(u, eye), model_[14] = dot(f, eye);
        model_[15] = 1.0;
    }

    Size size_;
    double model_[16] = {};
    double proj_[16] = {};
    GLint viewport_[4] = {0, 0, 0, 0};
    double planeDepth_ = 0;
};

class MousePress : public GridTest, public ::testing::WithParamInterface<Size> {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        const Size s = GetParam();
        if (s.width != 1024 || s.height != 720) reshapeFunc(s.width, s.height);
        // The hit test runs over the whole grid: the knobs of hidden circles still answer.
        g_numberOfCircles = 4;
    }

    // Elements of soundControlNobs whose pitch a left press at p stepped; pitches set back.
    static std::vector<std::size_t> pressed(Pixel p) {
        mouseFunc(GLUT_LEFT_BUTTON, GLUT_DOWN, p.x, p.y);
        std::vector<std::size_t> stepped;
        for (std::size_t i = 0; i < 36; ++i) {
            if (knob(i).pitch != 0) stepped.push_back(i);
            knob(i).pitch = 0;
        }
        return stepped;
    }

    static Point at(std::size_t i, double distance, double degrees) {
        const double a = degrees * kPi / 180.0;
        return {knob(i).position.x + distance * std::cos(a),
                knob(i).position.y + distance * std::sin(a)};
    }

    static double distanceFrom(std::size_t i, Point p) {
        return std::hypot(p.x - knob(i).position.x, p.y - knob(i).position.y);
    }
};

TEST_P(MousePress, OnTheDrawnCentreOfEveryKnob) {
    const Camera camera(GetParam());
    for (std::size_t i = 0; i < 36; ++i) {
        const Pixel p = camera.pixelOf(at(i, 0, 0));
        ASSERT_TRUE(camera.inside(p)) << i;
        EXPECT_EQ(pressed(p), std::vector<std::size_t>{i}) << "knob " << i;
    }
    EXPECT_FALSE(g_recordStatus);
    EXPECT_EQ(glrec::redisplays(), 36);
}

// The outermost pixels still inside the drawn disc of radius 0.25, in eight directions.
TEST_P(MousePress, NearTheDrawnEdgeOfEveryKnob) {
    const Camera camera(GetParam());
    for (std::size_t i = 0; i < 36; ++i) {
        for (int d = 0; d < 360; d += 45) {
            Pixel p{-1, -1};
            for (double r = 0.25; r > 0.15; r -= 0.001) {
                p = camera.pixelOf(at(i, r, d));
                if (distanceFrom(i, camera.centreOf(p)) < 0.25) break;
            }
            ASSERT_LT(distanceFrom(i, camera.centreOf(p)), 0.25);
            ASSERT_GT(distanceFrom(i, camera.centreOf(p)), 0.2) << "a pixel near the rim";
            EXPECT_EQ(pressed(p), std::vector<std::size_t>{i}) << "knob " << i << " at " << d;
        }
    }
}

// The first pixels beyond the hit square of side 0.51, straight out along both axes.
TEST_P(MousePress, JustOutsideTheHitSquareMisses) {
    const Camera camera(GetParam());
    for (std::size_t i = 0; i < 36; ++i) {
        for (int d = 0; d < 360; d += 90) {
            Pixel p{-1, -1};
            double beyond = 0;
            for (double r = 0.25; r < 0.3; r += 0.001) {
                p = camera.pixelOf(at(i, r, d));
                const Point c = camera.centreOf(p);
                beyond = (d % 180 == 0) ? std::fabs(c.x - knob(i).position.x)
                                        : std::fabs(c.y - knob(i).position.y);
                if (beyond > 0.2555) break;
            }
            ASSERT_GT(beyond, 0.2555);
            ASSERT_LT(beyond, 0.3);
            const std::vector<std::size_t> hit = pressed(p);
            EXPECT_EQ(std::count(hit.begin(), hit.end(), i), 0) << "knob " << i << " at " << d;
            // Along x nothing else is near; along y the slanted rays' neighbours lie close by.
            EXPECT_LE(hit.size(), d % 180 == 0 ? 0u : 1u) << "knob " << i << " at " << d;
        }
    }
}

// The square of side 0.5 around the record button at the origin, each edge on both sides.
TEST_P(MousePress, CentreSquareTogglesRecordMode) {
    const Camera camera(GetParam());
    const Pixel centre = camera.pixelOf({0, 0});
    EXPECT_TRUE(pressed(centre).empty());
    EXPECT_TRUE(g_recordStatus);
    EXPECT_TRUE(pressed(centre).empty());
    EXPECT_FALSE(g_recordStatus);

    struct Walk {
        int dx, dy;
    };
    for (Walk w : {Walk{1, 0}, Walk{-1, 0}, Walk{0, 1}, Walk{0, -1}}) {
        Pixel in = centre;
        Pixel out = centre;
        for (int n = 0;; ++n) {
            const Pixel p{centre.x + n * w.dx, centre.y + n * w.dy};
            const Point c = camera.centreOf(p);
            if (std::fabs(c.x) >= 0.25 || std::fabs(c.y) >= 0.25) {
                out = p;
                break;
            }
            in = p;
        }
        EXPECT_TRUE(pressed(in).empty());
        EXPECT_TRUE(g_recordStatus) << "inside " << w.dx << "," << w.dy;
        g_recordStatus = false;
        EXPECT_TRUE(pressed(out).empty());
        EXPECT_FALSE(g_recordStatus) << "outside " << w.dx << "," << w.dy;
    }
}

TEST_P(MousePress, OtherButtonsAndReleasesDoNothing) {
    const Camera camera(GetParam());
    struct Event {
        int button, state;
    };
    const Event events[] = {{GLUT_RIGHT_BUTTON, GLUT_DOWN},
                            {GLUT_MIDDLE_BUTTON, GLUT_DOWN},
                            {GLUT_LEFT_BUTTON, GLUT_UP},
                            {GLUT_RIGHT_BUTTON, GLUT_UP},
                            {3, GLUT_DOWN},
                            {4, GLUT_DOWN}};
    int calls = 0;
    for (const Event& e : events) {
        for (Point p : {Point{0, 0}, at(7, 0, 0)}) {
            const Pixel px = camera.pixelOf(p);
            mouseFunc(e.button, e.state, px.x, px.y);
            ++calls;
            for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(knob(i).pitch, 0) << i;
            EXPECT_FALSE(g_recordStatus);
            EXPECT_EQ(glrec::redisplays(), calls);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, MousePress,
                         ::testing::Values(Size{1024, 720}, Size{1600, 900}, Size{900, 800},
                                           Size{640, 360}, Size{300, 900}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

using MouseWindow = GridTest;

// A window without area shows nothing to press; the callback still asks for a redisplay.
TEST_F(MouseWindow, NoAreaNoPress) {
    reshapeFunc(800, 0);
    for (int y : {0, 1, 100}) mouseFunc(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, y);
    for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(knob(i).pitch, 0) << i;
    EXPECT_FALSE(g_recordStatus);
    EXPECT_EQ(glrec::redisplays(), 3);
}

// Repeated presses on one knob walk its pitch through the scale and back to silence.
TEST_F(MouseWindow, PressesStepThePitchRoundTheScale) {
    const Camera camera({1024, 720});
    const Pixel p = camera.pixelOf({knob(5, 2).position.x, knob(5, 2).position.y});
    for (int expected : {1, 2, 3, 4, 5, 6, 7, 0, 1}) {
        mouseFunc(GLUT_LEFT_BUTTON, GLUT_DOWN, p.x, p.y);
        EXPECT_EQ(knob(5, 2).pitch, expected);
    }
}

}  // namespace
