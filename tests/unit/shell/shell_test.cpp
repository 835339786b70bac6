// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's start values, banner, frame and reshape, run without a window (GL recorded).
#include "app/shell/shell.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/shell/frame_trace.h"
#include "gl_recorder.h"
#include "state/globals.h"

namespace {

TEST(Globals, StartValuesDescribeAStoppedSixCircleInstrument) {
    // Read before anything in this process changed them.
    EXPECT_EQ(g_numberOfCircles, 6u);
    EXPECT_EQ(g_numberOfSoundcontrols, 6);
    EXPECT_EQ(g_circleGlow, 1);
    EXPECT_EQ(g_sequenceRate, 20);
    EXPECT_EQ(g_width, 1024);
    EXPECT_EQ(g_height, 720);
    EXPECT_EQ(bufferFrames, 512u);
    EXPECT_FALSE(g_recordStatus);
    EXPECT_FALSE(g_sequenceStatus);
    EXPECT_FALSE(g_radarStatus);
    EXPECT_EQ(g_buffer, nullptr);
    EXPECT_EQ(g_bufferSize, 0u);
    EXPECT_EQ(g_t, 0);
    EXPECT_EQ(g_count, 0);
    EXPECT_TRUE(soundControlNobs.empty());
    // The widths the arithmetic relies on: circle count unsigned, window size 64-bit.
    static_assert(std::is_same_v<std::remove_reference_t<decltype(g_numberOfCircles)>, uint32_t>);
    static_assert(std::is_same_v<decltype(g_width), int64_t>);
    static_assert(std::is_same_v<decltype(g_bufferSize), std::size_t>);
}

TEST(Banner, FourteenLinesEachOnItsOwn) {
    testing::internal::CaptureStdout();
    manual();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 14u);
    const std::string rule(52, '-');
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "PROGRAM-NAME:Gyrotone (v1.0)");
    EXPECT_EQ(lines[2].rfind("AUTHOR: ", 0), 0u);
    EXPECT_EQ(lines[4], rule);
    EXPECT_EQ(lines[7], "'s' - start/stop sequecner");
    EXPECT_EQ(lines[12], "(shift)'<' - slow down the sequence tempo");
    EXPECT_EQ(lines[13], rule);
    EXPECT_EQ(out.back(), '\n');
}

TEST(Reshape, StoresTheSizeAndSkipsTheProjectionForZeroHeight) {
    glrec::reset();
    reshapeFunc(800, 600);
    EXPECT_EQ(g_width, 800);
    EXPECT_EQ(g_height, 600);
    reshapeFunc(640, 0);
    EXPECT_EQ(g_width, 640);
    EXPECT_EQ(g_height, 0);
    reshapeFunc(300, 1);
    ASSERT_EQ(glrec::perspectives().size(), 2u) << "a zero height never reaches gluPerspective";
    EXPECT_DOUBLE_EQ(glrec::perspectives()[0], 800.0f / 600.0f);
    EXPECT_DOUBLE_EQ(glrec::perspectives()[1], 300.0);
    reshapeFunc(1024, 720);
}

// One frame: the labels, then the rings, the record control and the radar sweep over them, drawn
// from the state as this frame's steps left it; every counter moves once per frame.
TEST(Frame, DrawsTheSceneInOrderAndAdvancesEveryCounterOnce) {
    g_sequenceStatus = true;
    g_radarStatus = true;
    const int32_t t = g_t, count = g_count;
    std::vector<glrec::Primitive> sweeps[2];
    for (auto& sweep : sweeps) {
        glrec::reset();
        displayFunc();
        EXPECT_EQ(glrec::texts().size(), 6u) << "the labels";
        const std::vector<glrec::Primitive>& prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 6u + 1u + 50u) << "six rings, the record button, the sweep";
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(prims[i].mode, GLenum{GL_LINE_LOOP}) << i;
        EXPECT_EQ(prims[6].mode, GLenum{GL_TRIANGLE_FAN});
        for (std::size_t i = 7; i < prims.size(); ++i)
            EXPECT_EQ(prims[i].mode, GLenum{GL_LINE_STRIP}) << i;
        sweep.assign(prims.begin() + 7, prims.end());
    }
    EXPECT_EQ(g_t, t + 2);
    EXPECT_EQ(g_count, count + 2);
    // The sweep's leading line turned by half a degree between the frames.
    const glrec::Vertex a = sweeps[0][0].vertices[1], b = sweeps[1][0].vertices[1];
    const double turned = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
    EXPECT_NEAR(turned * 180.0 / 3.14159265358979323846, 0.5, 1e-3);
    g_sequenceStatus = false;
    g_radarStatus = false;
    g_count = 0;
}

// A trace file that cannot be opened is named once, with the setting, and the frames go on. Run
// in a fresh process (the trace opens at its first frame); the exit code shows the frames ran.
TEST(FrameTrace, AFileThatCannotBeOpenedIsSaidOnceAndTheFramesGoOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("GYROTONE_FRAME_TRACE", "/nonexistent-folder/trace", 1);
            for (int32_t frame = 0; frame < 3; ++frame)
                frameTraceRecord(frame, 0, FrameDrawing::whole, 0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3),
        "^gyrotone: cannot write GYROTONE_FRAME_TRACE to /nonexistent-folder/trace: [^\n]+\n$");
}

}  // namespace
