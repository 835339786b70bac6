// SPDX-License-Identifier: GPL-3.0-or-later
// Input fuzzing of the real GLUT callbacks: every key code under every modifier state, the
// arrow keys that move the focus, mouse presses with any button and state anywhere (far outside
// the window too), reshapes from zero upward, all interleaved with frames, with the shared state
// checked after every event.
#include <GL/freeglut.h>
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/io/audio_input.h"
#include "app/shell/controls.h"
#include "app/shell/shell.h"
#include "gl_recorder.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"
#include "state/layout.h"

namespace {

constexpr int kEvents = 120000;
constexpr int kEventsPerFrame = 8;
constexpr unsigned kSeed = 20240611;
constexpr int kModifierStates = 8;  // Shift 1, Ctrl 2, Alt 4, or-ed together
constexpr std::size_t kCaptureFrames = 512;
constexpr int kKnobDiscVertices = 20;

// The quit key ends the process; it is checked on its own below, never inside the stream.
bool quits(unsigned char key, int modifiers) {
    return key == 'q' && modifiers != GLUT_ACTIVE_SHIFT && modifiers != GLUT_ACTIVE_ALT;
}

// Ctrl+S and Ctrl+E (control codes 19 and 5) write pattern and WAV files; the end-to-end tests
// press them on the real program. Elsewhere in the stream they would fill the music folder.
bool writesFiles(unsigned char key, int modifiers) {
    return (key == 19 || key == 5) && modifiers != GLUT_ACTIVE_SHIFT &&
           modifiers != GLUT_ACTIVE_ALT;
}

class ControlsFuzz : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("GYROTONE_SOUND_DIR", GYROTONE_TEST_SOUNDS_DIR, 1);
        ASSERT_TRUE(soundControlNobs.empty());
        soundcontrolFunc(6, 6, GridAudio::offline);
        ASSERT_EQ(soundControlNobs.size(), 36u);
        // No spare capacity: reading an element past the grid then lands in the allocation's
        // redzone, where AddressSanitizer stops the test.
        soundControlNobs.shrink_to_fit();
        audioInputPrepare(kCaptureFrames, 2);
    }
    static void TearDownTestSuite() {
        programGrid().clear();
        unsetenv("GYROTONE_SOUND_DIR");
    }
    void SetUp() override {
        g_numberOfCircles = 6;
        g_circleGlow = 1;
        g_sequenceRate = 20;
        g_count = 0;
        g_width = 1024;
        g_height = 720;
        g_recordStatus = false;
        g_sequenceStatus = false;
        g_radarStatus = false;
        glrec::reset();
    }
};

// The bounds every event must leave the shared state in.
::testing::AssertionResult stateInBounds() {
    std::ostringstream what;
    if (g_numberOfCircles < 1 || g_numberOfCircles > kMaxCircles)
        what << "circle count " << g_numberOfCircles << " outside 1..6; ";
    if (g_sequenceRate < 2) what << "rate " << g_sequenceRate << " below 2; ";
    if (g_circleGlow < 1 || g_circleGlow > static_cast<int32_t>(kMaxCircles))
        what << "current circle " << g_circleGlow << " outside 1..6; ";
    if (g_count < 0) what << "step count " << g_count << " below 0; ";
    if (g_focus.circle < 1 || g_focus.circle > static_cast<int32_t>(g_numberOfCircles))
        what << "focus on circle " << g_focus.circle << " of " << g_numberOfCircles << "; ";
    if (g_focus.ray < 0 || g_focus.ray > 5) what << "focus on ray " << g_focus.ray << "; ";
    if (soundControlNobs.size() != 36u) what << "grid holds " << soundControlNobs.size() << "; ";
    for (std::size_t i = 0; i < soundControlNobs.size(); ++i) {
        const int pitch = soundControlNobs[i]->pitch;
        if (pitch < 0 || pitch > 7) what << "knob " << i << " at pitch " << pitch << "; ";
    }
    if (what.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what.str();
}

// Knob discs are the only 20-vertex fans in a frame.
int knobDiscsDrawn() {
    int n = 0;
    for (const glrec::Primitive& p : glrec::primitives())
        n += p.mode == GL_TRIANGLE_FAN && p.vertices.size() == kKnobDiscVertices;
    return n;
}

// Focus rings drawn: line loops in the focus colour.
int focusRingsDrawn() {
    int n = 0;
    for (const glrec::Primitive& p : glrec::primitives())
        n += p.mode == GL_LINE_LOOP && p.color[0] == kFocusColour.r &&
             p.color[1] == kFocusColour.g && p.color[2] == kFocusColour.b;
    return n;
}

// What the synthesizers' own output would do between frames: take in the notes and play them
// for a moment, so that no event queue of the library fills up.
void renderSynths() {
    float left[64];
    float right[64];
    for (SoundControlNobs* knob : soundControlNobs) {
        if (knob->synth == nullptr || fluid_synth_get_active_voice_count(knob->synth) == 0)
            continue;
        fluid_synth_write_float(knob->synth, 64, left, 0, 1, right, 0, 1);
    }
}

// Every (key, modifier state) pair, dealt in a shuffled order and dealt again when used up.
class KeyDeck {
  public:
    explicit KeyDeck(std::mt19937& rng) : rng_(rng) {}
    std::pair<unsigned char, int> next() {
        if (at_ == cards_.size()) deal();
        return cards_[at_++];
    }
    int rounds() const { return rounds_; }

  private:
    void deal() {
        cards_.clear();
        for (int mods = 0; mods < kModifierStates; ++mods)
            for (int key = 0; key <= UCHAR_MAX; ++key)
                if (!quits(static_cast<unsigned char>(key), mods) &&
                    !writesFiles(static_cast<unsigned char>(key), mods))
                    cards_.emplace_back(static_cast<unsigned char>(key), mods);
        std::shuffle(cards_.begin(), cards_.end(), rng_);
        at_ = 0;
        ++rounds_;
    }
    std::mt19937& rng_;
    std::vector<std::pair<unsigned char, int>> cards_;
    std::size_t at_ = 0;
    int rounds_ = 0;
};

// Window sizes from 0 upward: every size to 64, then doubling past a billion, round again.
class SizeLadder {
  public:
    int next() {
        const int size = size_;
        size_ = size_ < 64 ? size_ + 1 : (size_ > INT_MAX / 2 ? 0 : size_ * 2);
        return size;
    }

  private:
    int size_ = 0;
};

// The keys that act, under a modifier state that picks their table, in bursts long enough to
// drive the circle count and the rate to their bounds and past them.
class ActionKeys {
  public:
    std::pair<unsigned char, int> next(std::mt19937& rng) {
        if (left_ == 0) {
            const int shifted = GLUT_ACTIVE_SHIFT;
            const std::pair<unsigned char, int> keys[] = {
                {'+', shifted}, {'_', shifted}, {'<', shifted},          {'>', shifted}, {'a', 0},
                {'i', 0},       {'r', 0},       {'s', GLUT_ACTIVE_CTRL}, {13, 0},        {127, 0},
            };
            key_ = keys[std::uniform_int_distribution<int>(0, 9)(rng)];
            left_ = std::uniform_int_distribution<int>(1, 30)(rng);
        }
        --left_;
        return key_;
    }

  private:
    std::pair<unsigned char, int> key_{0, 0};
    int left_ = 0;
};

int anyInt(std::mt19937& rng) { return std::uniform_int_distribution<int>(INT_MIN, INT_MAX)(rng); }

int between(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// A pointer coordinate along a window side of `extent` pixels: mostly inside, where the knobs
// and the record button are, else on the edges or anywhere an int reaches.
int pointerAlong(std::mt19937& rng, int64_t extent) {
    const int side = static_cast<int>(std::clamp<int64_t>(extent, 1, INT_MAX));
    switch (between(rng, 0, 9)) {
        case 0:
            return anyInt(rng);
        case 1:
            return between(rng, -1, 0) + (between(rng, 0, 1) ? side : 0);
        case 2:
            return between(rng, -100000, 100000);
        default:
            return between(rng, 0, side - 1);
    }
}

// Half of them left-button presses, the only ones that act; the rest any other code.
int anyButton(std::mt19937& rng) {
    const int others[] = {GLUT_MIDDLE_BUTTON, GLUT_RIGHT_BUTTON, 3, 4, -1};
    const int pick = between(rng, 0, 9);
    if (pick < 5) return GLUT_LEFT_BUTTON;
    return pick < 8 ? others[between(rng, 0, 4)] : anyInt(rng);
}

int anyState(std::mt19937& rng) {
    const int pick = between(rng, 0, 9);
    if (pick < 5) return GLUT_DOWN;
    return pick < 9 ? GLUT_UP : anyInt(rng);
}

// What a press can change: the record switch and the knobs' pitches.
int64_t pressableState() {
    int64_t sum = g_recordStatus ? 1 : 0;
    for (std::size_t i = 0; i < soundControlNobs.size(); ++i)
        sum = sum * 3 + soundControlNobs[i]->pitch;
    return sum;
}

// One captured block of noise, as the audio thread would hand it over between frames.
void feedCapture(std::mt19937& rng) {
    std::vector<float> in(2 * kCaptureFrames);
    std::vector<float> out(2 * kCaptureFrames);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (float& s : in) s = sample(rng);
    callme(out.data(), in.data(), kCaptureFrames, 0.0, 0, nullptr);
}

TEST_F(ControlsFuzz, EveryEventLeavesTheStateWithinItsBoundsAndEveryFrameDrawsTheShownKnobs) {
    std::mt19937 rng(kSeed);
    KeyDeck keys(rng);
    ActionKeys actions;
    SizeLadder sizes;
    int presses = 0;
    int hits = 0;
    int reshapes = 0;
    int frames = 0;
    int arrowsPressed = 0;
    int framesWithRing = 0;
    for (int event = 0; event < kEvents; ++event) {
        std::ostringstream what;
        const int kind = between(rng, 0, 9);
        if (kind == 0 && between(rng, 0, 1) == 0) {
            // The arrows, most often Up, so that the focus reaches the outer circles that the
            // circle keys then hide.
            const int arrows[] = {GLUT_KEY_UP, GLUT_KEY_UP, GLUT_KEY_DOWN, GLUT_KEY_LEFT,
                                  GLUT_KEY_RIGHT};
            const int arrow = arrows[between(rng, 0, 4)];
            const int mods = between(rng, 0, kModifierStates - 1);
            glrec::setModifiers(mods);
            specialFunc(arrow, pointerAlong(rng, g_width), pointerAlong(rng, g_height));
            ++arrowsPressed;
            what << "special key " << arrow << " under modifiers " << mods;
        } else if (kind < 5) {
            const auto [key, mods] = kind < 2 ? actions.next(rng) : keys.next();
            glrec::setModifiers(mods);
            keyboardFunc(key, pointerAlong(rng, g_width), pointerAlong(rng, g_height));
            what << "key " << int{key} << " under modifiers " << mods;
        } else if (kind < 9) {
            const int button = anyButton(rng);
            const int state = anyState(rng);
            const int x = pointerAlong(rng, g_width);
            const int y = pointerAlong(rng, g_height);
            const int64_t before = pressableState();
            mouseFunc(button, state, x, y);
            presses += button == GLUT_LEFT_BUTTON && state == GLUT_DOWN;
            hits += pressableState() != before;
            what << "mouse " << button << "/" << state << " at " << x << "," << y << " in "
                 << g_width << "x" << g_height;
        } else {
            const int w = sizes.next();
            const int h = between(rng, 0, 3) == 0 ? w : sizes.next();
            reshapeFunc(w, h);
            ++reshapes;
            what << "reshape to " << w << "x" << h;
        }
        ASSERT_TRUE(stateInBounds()) << "after event " << event << ": " << what.str();

        if (event % kEventsPerFrame == kEventsPerFrame - 1) {
            if (frames % 3 == 0) feedCapture(rng);
            glrec::reset();
            const uint32_t shown = g_numberOfCircles;
            displayFunc();
            ++frames;
            ASSERT_TRUE(stateInBounds()) << "after frame " << frames;
            ASSERT_EQ(knobDiscsDrawn(), static_cast<int>(6 * shown)) << "frame " << frames;
            ASSERT_EQ(focusRingsDrawn(), g_focus.shown ? 1 : 0) << "frame " << frames;
            framesWithRing += g_focus.shown;
            ASSERT_EQ(glrec::depth(), 0) << "frame " << frames << " left the matrix stack";
            renderSynths();
        }
    }
    // The stream reached what it was meant to: all key pairs many times, presses that stepped
    // knobs or switched record mode, sizes, frames.
    EXPECT_GE(keys.rounds(), 15);
    EXPECT_GT(presses, 5000);
    // A window narrower than 1024 : 720 draws the instrument to its width, so in the ladder's
    // tall, thin windows few presses land on it: 374 of this stream's do.
    EXPECT_GT(hits, 300);
    EXPECT_GT(reshapes, 5000);
    EXPECT_EQ(frames, kEvents / kEventsPerFrame);
    EXPECT_GT(arrowsPressed, 3000);
    EXPECT_GT(framesWithRing, 500);
}

// The quit key is part of the sweep too: under every state that picks the letter table it ends
// the process at once with status 0; under Shift alone or Alt alone it does nothing.
TEST_F(ControlsFuzz, QuitKeyUnderEveryModifierState) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int mods = 0; mods < kModifierStates; ++mods) {
        SCOPED_TRACE("modifiers " + std::to_string(mods));
        glrec::setModifiers(mods);
        if (quits('q', mods)) {
            EXPECT_EXIT(keyboardFunc('q', 0, 0), ::testing::ExitedWithCode(0), "");
        } else {
            keyboardFunc('q', 0, 0);
            EXPECT_TRUE(stateInBounds());
        }
    }
}

}  // namespace
