// SPDX-License-Identifier: GPL-3.0-or-later
// The step sequencer: one tick per frame walks the shown circles, sounds and lights the current
// one in the last frames of its step.
#include "app/model/sequencer.h"

#include <cstddef>
#include <cstdint>

#include "app/model/beat.h"
#include "app/model/sequencer_listener.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"

namespace {

constexpr float kLitAlpha = 1.0f;
constexpr float kLitRadius = 0.3f;
constexpr float kRestAlpha = 0.6f;
constexpr float kRestRadius = 0.25f;

int circlesOf(const Model& m) { return static_cast<int>(m.settings.circles); }

// A circle hidden while it sounds is released by neither the next step nor allSoundOff, which
// both look at shown circles only; without this its notes would ring on. A knob that is not
// sounding sends nothing.
void releaseHiddenCircles(Model& m, SequencerListener* listener) {
    m.grid.releaseFrom(m.grid.shown(circlesOf(m)), listener);
}

void nextStep(Transport& t, uint32_t circles) {
    t.count = 0;
    t.struck = false;
    t.circle = t.circle + 1;
    if (static_cast<uint32_t>(t.circle) > circles) t.circle = 1;
}

// Every frame of the window strikes again, unless the strike is once: then only the first frame
// of the window that the step reaches, which a tempo key pressed just before the window may
// have moved past the window's first count.
bool strikesNow(const Model& m) {
    return m.settings.strike == StrikeMode::everyFrame || !m.transport.struck;
}

void runningTick(Model& m, SequencerListener* listener) {
    Transport& t = m.transport;
    const int32_t rate = m.settings.rate;
    if (inBeatWindow(t.count, rate)) {
        if (listener && t.count == beatWindowFirst(rate)) listener->beat(rate);
        if (strikesNow(m)) {
            // Circle 1's window is the first beat after the wrap: the hidden circle that may
            // still ring from the last pass is let go there; the later frames find nothing to
            // release.
            if (t.circle == 1) releaseHiddenCircles(m, listener);
            m.grid.playCircle(t.circle, circlesOf(m), listener);
            t.struck = true;
        }
        m.grid.shine(t.circle, kLitAlpha, kLitRadius);
    } else {
        m.grid.shine(t.circle, kRestAlpha, kRestRadius);
    }
    t.count = t.count + 1;
    if (t.count > rate) nextStep(t, m.settings.circles);
}

// Runs on every stopped frame, so a stop always leaves circle 1 current, the count at 0 and
// every knob silent, whether its circle is shown or not.
void stoppedTick(Model& m, SequencerListener* listener) {
    m.grid.shine(m.transport.circle, kRestAlpha, kRestRadius);
    m.transport.count = 0;
    m.transport.circle = 1;
    m.transport.struck = false;
    m.grid.allOff(circlesOf(m), listener);
    releaseHiddenCircles(m, listener);
}

// The sequencer is what plays the knobs: their output stays awake while it runs, from the frame
// it starts in, and rests once it has stopped and the last note has died away. Radar and record
// mode play nothing and leave the output to rest.
void holdOutput(bool running) {
    if (KnobOutput* out = KnobOutput::playing()) out->keepAwake(running);
}

}  // namespace

void sequencerStep(Model model, bool running, SequencerListener* listener) {
    holdOutput(running);
    if (listener) listener->running(running);
    if (running) {
        runningTick(model, listener);
    } else {
        stoppedTick(model, listener);
    }
    if (listener) listener->frameDone();
}
