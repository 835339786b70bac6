// SPDX-License-Identifier: GPL-3.0-or-later
// The record button, the stop square and the waveform view, read back through the GL recorder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/io/capture.h"
#include "app/view/scene.h"
#include "scene_fixture.h"

namespace {

using glrec::Primitive;

constexpr float kRecordColour[4] = {1.0f, 0.08f, 0.4f, 1.0f};

class RecordViewTest : public SceneTest {
  protected:
    // Hand a block of samples over as the audio thread does: a fresh capture buffer of that
    // length, one block written and published.
    static void capture(const std::vector<float>& samples) {
        captureCreate(samples.size());
        publish(samples);
    }
    static void publish(const std::vector<float>& samples) {
        write(samples);
        capturePublish();
    }
    static void write(const std::vector<float>& samples) {
        std::copy(samples.begin(), samples.end(), captureWriteBlock());
    }

    // One record-mode frame; returns its waveform strip.
    Primitive recordFrame() {
        glrec::reset();
        recordcontrolFunc(true);
        return findStrip();
    }

    static Primitive findStrip() {
        for (const auto& p : glrec::primitives())
            if (p.mode == GL_LINE_STRIP) return p;
        ADD_FAILURE() << "no waveform strip drawn";
        return {};
    }

    // The colour phase a waveform colour was made from, recovered from its red and blue.
    static double phaseOf(const Primitive& strip) {
        const double s = 2.0 * strip.color[0] - 1.0;                    // sin(c)
        const double sHalf = 2.0 * strip.color[2] - 1.0;                // sin(c + 0.5)
        const double co = (sHalf - s * std::cos(0.5)) / std::sin(0.5);  // cos(c)
        return std::atan2(s, co);
    }
    static double phaseDiff(double a, double b) {
        double d = std::remainder(a - b, 2.0 * 3.14159265358979323846);
        return d;
    }

    // Distance of the strip's nearest vertex from the centre: for a block of one constant value
    // the strip is a line 10 times that value off the centre, whatever its turn.
    static double offsetOf(const Primitive& strip) {
        double nearest = 1e9;
        for (const auto& v : strip.vertices) nearest = std::min(nearest, distance(v));
        return nearest;
    }

    // Turn of a silent strip, which is a straight line along its rotated x axis.
    static double turnOf(const Primitive& strip) {
        return directionDeg(strip.vertices.front(), strip.vertices.back());
    }
};

struct PulseCase {
    int t;
    float radius;
};
// 0.3 + 0.02 sin(2 pi t / 200): mid, top and bottom of the swing, and a full period.
const PulseCase kPulse[] = {{0, 0.3f}, {50, 0.32f}, {150, 0.28f}, {200, 0.3f}, {250, 0.32f}};

TEST_F(RecordViewTest, RecordButtonIsA30PointDiscPulsingWithTheFrameCounter) {
    for (const auto& c : kPulse) {
        SCOPED_TRACE(::testing::Message() << "g_t " << c.t);
        glrec::reset();
        g_t = c.t;
        g_sequenceStatus = true;
        recordcontrolFunc(false);
        EXPECT_TRUE(g_sequenceStatus) << "the sequencer runs on outside record mode";
        const auto& prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 1u);
        const Primitive& fan = prims[0];
        EXPECT_EQ(fan.mode, static_cast<unsigned>(GL_TRIANGLE_FAN));
        ASSERT_EQ(fan.vertices.size(), 30u);
        EXPECT_NEAR(fan.vertices[0].x, c.radius, 1e-6);
        EXPECT_EQ(fan.vertices[0].y, 0.0f);
        for (std::size_t k = 0; k < fan.vertices.size(); ++k) {
            EXPECT_NEAR(distance(fan.vertices[k]), c.radius, 1e-6);
            EXPECT_EQ(fan.vertices[k].z, 0.0f);
            const double at = std::atan2(fan.vertices[k].y, fan.vertices[k].x) * kDegrees;
            EXPECT_NEAR(angleDiff(at, 12.0 * k), 0.0, 1e-3) << "vertex " << k;
        }
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(fan.colorAtBegin[i], kRecordColour[i]);
    }
}

TEST_F(RecordViewTest, RecordModeStopsTheSequencerAndDrawsTheSquareBeforeTheWaveform) {
    capture(std::vector<float>(512, 0.0f));
    g_sequenceStatus = true;
    recordcontrolFunc(true);
    EXPECT_FALSE(g_sequenceStatus);

    const auto& prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 2u);
    const Primitive& square = prims[0];
    EXPECT_EQ(square.mode, static_cast<unsigned>(GL_QUADS));
    const float corners[4][2] = {{0.3f, 0.3f}, {-0.3f, 0.3f}, {-0.3f, -0.3f}, {0.3f, -0.3f}};
    ASSERT_EQ(square.vertices.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(square.vertices[k].x, corners[k][0]) << "corner " << k;
        EXPECT_FLOAT_EQ(square.vertices[k].y, corners[k][1]) << "corner " << k;
        EXPECT_EQ(square.vertices[k].z, 0.0f);
    }
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(square.colorAtBegin[i], kRecordColour[i]);

    const Primitive& strip = prims[1];
    EXPECT_EQ(strip.mode, static_cast<unsigned>(GL_LINE_STRIP));
    EXPECT_EQ(strip.lineWidth, 3.0f);
    EXPECT_EQ(strip.colorAtBegin[3], 1.0f);
    EXPECT_EQ(strip.vertices.size(), 501u);
}

// The state step does what changes: the sequencer stops there. The drawing only reads: drawn
// twice from one step, the picture is the same and a sequencer started since stays running.
TEST_F(RecordViewTest, RecordModeStopsTheSequencerInItsStateStepAndDrawingOnlyReads) {
    capture(std::vector<float>(512, 0.25f));
    g_sequenceStatus = true;
    const RecordPicture picture = recordControlStep(true);
    EXPECT_FALSE(g_sequenceStatus);
    EXPECT_TRUE(glrec::primitives().empty()) << "the state step draws nothing";

    g_sequenceStatus = true;
    std::vector<Primitive> drawn[2];
    for (auto& prims : drawn) {
        glrec::reset();
        drawRecordControl(picture);
        prims = glrec::primitives();
    }
    EXPECT_TRUE(g_sequenceStatus);
    ASSERT_EQ(drawn[0].size(), 2u);
    ASSERT_EQ(drawn[1].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(drawn[0][i].vertices.size(), drawn[1][i].vertices.size());
        for (std::size_t v = 0; v < drawn[0][i].vertices.size(); ++v) {
            EXPECT_EQ(drawn[0][i].vertices[v].x, drawn[1][i].vertices[v].x);
            EXPECT_EQ(drawn[0][i].vertices[v].y, drawn[1][i].vertices[v].y);
        }
        for (int c = 0; c < 4; ++c) EXPECT_EQ(drawn[0][i].color[c], drawn[1][i].color[c]);
    }
}

TEST_F(RecordViewTest, AnEmptyCaptureBufferDrawsAnEmptyStrip) {
    capture({});
    recordcontrolFunc(true);
    const Primitive strip = findStrip();
    EXPECT_TRUE(strip.vertices.empty());
}

TEST_F(RecordViewTest, DrawsTheNewestPublishedBlockAndNotOneBeingWritten) {
    capture(std::vector<float>(512, 0.1f));
    EXPECT_NEAR(offsetOf(recordFrame()), 1.0, 0.02);

    publish(std::vector<float>(512, 0.15f));
    publish(std::vector<float>(512, 0.2f));
    write(std::vector<float>(512, 0.3f));  // not yet complete
    EXPECT_NEAR(offsetOf(recordFrame()), 2.0, 0.02);
    EXPECT_NEAR(offsetOf(recordFrame()), 2.0, 0.02) << "held while nothing new is published";

    capturePublish();
    EXPECT_NEAR(offsetOf(recordFrame()), 3.0, 0.02);
}

// Largest distance of a strip's vertices from the line through its end vertices.
double bendOf(const Primitive& strip) {
    const auto& a = strip.vertices.front();
    const auto& b = strip.vertices.back();
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    double bend = 0.0;
    for (const auto& v : strip.vertices)
        bend =
            std::max(bend, std::fabs((b.x - a.x) * (v.y - a.y) - (b.y - a.y) * (v.x - a.x)) / len);
    return bend;
}

TEST_F(RecordViewTest, EveryFrameDrawsOneWholeBlockWhileTheAudioThreadKeepsPublishing) {
    // Each block holds one value, so a strip mixing two blocks would show a step.
    capture(std::vector<float>(512, 0.0f));
    std::atomic<bool> stop{false};
    std::thread audio([&stop] {
        for (unsigned k = 1; !stop.load(); ++k) {
            float* block = captureWriteBlock();
            std::fill(block, block + 512, 0.01f * static_cast<float>(k % 40));
            capturePublish();
        }
    });
    for (int frame = 0; frame < 300; ++frame) {
        const Primitive strip = recordFrame();
        ASSERT_EQ(strip.vertices.size(), 501u);
        EXPECT_LT(bendOf(strip), 1e-3) << "frame " << frame;
    }
    stop.store(true);
    audio.join();
}

struct CountCase {
    int count;
    std::size_t vertices;  // samples strictly inside -5 < x < 5
};
const CountCase kCounts[] = {{512, 501}, {100, 99}, {2, 1}, {1, 0}, {0, 0}, {-3, 0}};

TEST_F(RecordViewTest, OnlySamplesStrictlyInsideTheWindowAreDrawn) {
    const std::vector<float> samples(512, 0.0f);
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.count);
        glrec::reset();
        signalViewGenerateFunc(samples.data(), c.count, 0.0f);
        ASSERT_EQ(glrec::primitives().size(), 1u);
        EXPECT_EQ(glrec::primitives()[0].vertices.size(), c.vertices);
    }
}

TEST_F(RecordViewTest, SamplesAreSpreadOver10Point2UnitsAndScaledByTen) {
    std::vector<float> samples(512);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.35 * std::sin(0.1 * i) + 0.001 * (i % 3));
    capture(samples);
    const Primitive strip = recordFrame();
    ASSERT_EQ(strip.vertices.size(), 501u);

    // Undo the strip's turn, taken from its first vertex: sample 6 at x = -5.1 + 6 * step.
    const float step = 10.2f / 512.0f;
    std::vector<glrec::Vertex> expected;
    float x = -5.1f;
    for (std::size_t i = 0; i < samples.size(); ++i, x += step)
        if (i >= 6 && i <= 506) expected.push_back({x, 10.0f * samples[i], 0.0f});
    ASSERT_EQ(expected.size(), strip.vertices.size());
    const double turn = std::atan2(strip.vertices[0].y, strip.vertices[0].x) -
                        std::atan2(expected[0].y, expected[0].x);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& v = strip.vertices[k];
        const double ux = v.x * std::cos(-turn) - v.y * std::sin(-turn);
        const double uy = v.x * std::sin(-turn) + v.y * std::cos(-turn);
        EXPECT_NEAR(ux, expected[k].x, 2e-5) << "vertex " << k;
        EXPECT_NEAR(uy, expected[k].y, 2e-5) << "vertex " << k;
        EXPECT_EQ(v.z, 0.0f);
    }
}

TEST_F(RecordViewTest, WaveformTurnsHalfADegreePerDrawnFrameAndKeepsItsTurn) {
    capture(std::vector<float>(512, 0.0f));
    const double first = turnOf(recordFrame());
    const double second = turnOf(recordFrame());
    EXPECT_NEAR(angleDiff(second, first), 0.5, 1e-3);

    // Frames outside record mode neither turn it nor set it back.
    for (int frame = 0; frame < 5; ++frame) recordcontrolFunc(false);
    const double third = turnOf(recordFrame());
    EXPECT_NEAR(angleDiff(third, second), 0.5, 1e-3);
}

struct ColourCase {
    float phase;
    float r, g, b;  // (sin p + 1) / 2, (sin 2p + 1) / 2, (sin(p + 0.5) + 1) / 2
};
const ColourCase kColours[] = {
    {0.0f, 0.5f, 0.5f, 0.73971277f},
    {1.0f, 0.92073548f, 0.95464873f, 0.99874747f},
    {1.5707964f, 1.0f, 0.5f, 0.93879128f},
    {3.0f, 0.57055998f, 0.36029226f, 0.32460839f},
    {-2.0f, 0.04535129f, 0.87840122f, 0.00125251f},
};

TEST_F(RecordViewTest, WaveformColourFollowsThePhase) {
    const std::vector<float> samples(16, 0.0f);
    for (const auto& c : kColours) {
        SCOPED_TRACE(c.phase);
        glrec::reset();
        signalViewGenerateFunc(samples.data(), 16, c.phase);
        const Primitive& strip = glrec::primitives().at(0);
        EXPECT_NEAR(strip.colorAtBegin[0], c.r, 1e-6);
        EXPECT_NEAR(strip.colorAtBegin[1], c.g, 1e-6);
        EXPECT_NEAR(strip.colorAtBegin[2], c.b, 1e-6);
        EXPECT_EQ(strip.colorAtBegin[3], 1.0f);
    }
}

TEST_F(RecordViewTest, ColourPhaseAdvancesOnEveryCallInBothModes) {
    capture(std::vector<float>(64, 0.0f));
    const double a = phaseOf(recordFrame());
    const double b = phaseOf(recordFrame());
    EXPECT_NEAR(phaseDiff(b, a), 0.01, 1e-4);
    for (int frame = 0; frame < 3; ++frame) recordcontrolFunc(false);
    const double c = phaseOf(recordFrame());
    EXPECT_NEAR(phaseDiff(c, b), 0.04, 1e-4);
}

TEST_F(RecordViewTest, SweepDrawnAfterTheSceneTakesTheWaveformWidthInRecordMode) {
    capture(std::vector<float>(512, 0.0f));
    struct {
        bool recording;
        float sweepWidth;
    } const frames[] = {{true, 3.0f}, {false, 5.0f}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.recording);
        glrec::reset();
        circleGenerateFunc(6, 1);
        recordcontrolFunc(f.recording);
        radarFunc(true);
        const auto& prims = glrec::primitives();
        ASSERT_GE(prims.size(), 50u);
        EXPECT_EQ(prims.back().lineWidth, f.sweepWidth);
        EXPECT_EQ(prims[prims.size() - 50].lineWidth, f.sweepWidth);
    }
}

// The pixels of a 1024 x 720 window whose centres lie inside the fan the frame gave GL, each
// pixel tested against the fan's rim as drawn: the camera maps the plane z = 0 onto the window
// at a fixed scale around its centre.
class ButtonPixelsTest : public SceneTest {
  protected:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 720;
    static double pixelsPerUnit() {
        return kHeight / (2.0 * 10.0 * std::tan(22.5 * 3.14159265358979323846 / 180.0));
    }
    // Wider than the largest disc (0.32 units, under 28 pixels) on every side.
    static PixelRect square() { return {kWidth / 2 - 32, kHeight / 2 - 32, 64, 64}; }
    static ButtonRaster raster(bool multisampled) {
        return {kWidth, kHeight, pixelsPerUnit(), square(), 8, multisampled};
    }

    // The button's radius at frame t, and the pixels its fan covers.
    struct Frame {
        float radius;
        std::vector<bool> covered;
    };
    static Frame frameAt(int32_t t) {
        glrec::reset();
        g_t = t;
        recordcontrolFunc(false);
        const std::vector<glrec::Vertex>& rim = glrec::primitives().at(0).vertices;
        const PixelRect r = square();
        Frame f{rim.at(0).x, {}};
        const double k = pixelsPerUnit();
        for (int j = r.y; j < r.y + r.height; ++j) {
            for (int i = r.x; i < r.x + r.width; ++i) {
                const double px = i + 0.5 - kWidth / 2.0, py = j + 0.5 - kHeight / 2.0;
                bool inside = true;
                for (std::size_t v = 0; v < rim.size() && inside; ++v) {
                    const glrec::Vertex& a = rim[v];
                    const glrec::Vertex& b = rim[(v + 1) % rim.size()];
                    const double cross =
                        (b.x - a.x) * k * (py - a.y * k) - (b.y - a.y) * k * (px - a.x * k);
                    inside = cross > 0.0;
                }
                f.covered.push_back(inside);
            }
        }
        return f;
    }
};

// Two full pulses, frame by frame as the window shows them: a frame told the same as the one on
// screen must cover the very pixels that one covers, and enough frames are told so to matter.
TEST_F(ButtonPixelsTest, AFrameToldTheSameAsTheScreenCoversItsPixels) {
    Frame shown = frameAt(0);
    int same = 0;
    for (int32_t t = 1; t <= 400; ++t) {
        const Frame next = frameAt(t);
        if (buttonCoversSamePixels(shown.radius, next.radius, raster(false))) {
            ++same;
            EXPECT_EQ(next.covered, shown.covered) << "frame " << t;
        } else {
            shown = next;
        }
    }
    EXPECT_GT(same, 40) << "a pulse frame that changes no pixel is common";
    EXPECT_LT(same, 200) << "the rim crosses pixel centres on most frames";
}

TEST_F(ButtonPixelsTest, TheSmallestAndLargestDiscsDifferAndSeveralSamplesAPixelAlwaysDraw) {
    EXPECT_FALSE(buttonCoversSamePixels(0.28f, 0.32f, raster(false)));
    EXPECT_TRUE(buttonCoversSamePixels(0.3f, 0.3f, raster(false)));
    // With several samples a pixel the least move of the rim may change a pixel in part.
    const float next = std::nextafter(0.3f, 1.0f);
    EXPECT_TRUE(buttonCoversSamePixels(0.3f, 0.3f, raster(true)));
    EXPECT_FALSE(buttonCoversSamePixels(0.3f, next, raster(true)));
}

}  // namespace
