// SPDX-License-Identifier: GPL-3.0-or-later
// The step sequencer: one tick per frame walks the shown circles, sounds and lights the current
// one in the last frames of its step.
#include "app/model/sequencer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/model/beat.h"
#include "app/model/sequencer_listener.h"
#include "app/model/session_source.h"
#include "app/model/synced_steps.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "state/clock.h"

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

// [SECTION] Playing in a session

// The stamp the notes of the strike being made carry, or 0 for the frame's own time. Main
// thread only, like the model.
int64_t s_stampNs = 0;

// A frame of a session that plays: the step the session says on its circle, lit while it is
// struck, and MIDI out's clock told the step's length.
void syncedTick(Model& m, SyncedSteps& steps, SessionSource& source, int64_t frameNs,
                int64_t leadNs, SequencerListener* listener) {
    const SyncedFrame f = steps.frame(source, frameNs, kFrameNs, circlesOf(m), leadNs);
    Transport& t = m.transport;
    t.circle = f.circle;
    t.count = 0;
    // A step that begins is a new step, as nextStep makes one: the strike once is owed again.
    if (f.begins) t.struck = false;
    s_stampNs = f.noteNs;
    // MIDI out's clock keeps the session's beat whatever the strike mode.
    if (listener && f.begins) listener->sessionBeat(f.stepNs);
    if (f.strikes && strikesNow(m)) {
        if (f.begins && f.circle == 1) releaseHiddenCircles(m, listener);
        m.grid.playCircle(f.circle, circlesOf(m), listener);
        t.struck = true;
    }
    s_stampNs = 0;
    m.grid.shine(f.circle, f.lit ? kLitAlpha : kRestAlpha, f.lit ? kLitRadius : kRestRadius);
}

// The session stands (or a MIDI clock holds): every knob let go, stamped after the last note
// struck, which may lie ahead of this frame by the lead, so that no note is left hanging.
void syncedStop(Model& m, SyncedSteps& steps, int64_t frameNs, SequencerListener* listener) {
    steps.reset();
    s_stampNs = std::max(frameNs, steps.lastNoteNs() + 1);
    stoppedTick(m, listener);
    s_stampNs = 0;
}

}  // namespace

void sequencerSessionStep(Model model, SessionSource& source, SyncedSteps& steps, int64_t frameNs,
                          int64_t leadNs, SequencerListener* listener) {
    const bool running = source.playing(frameNs);
    holdOutput(running);
    if (listener) listener->running(running);
    if (running) {
        syncedTick(model, steps, source, frameNs, leadNs, listener);
    } else {
        syncedStop(model, steps, frameNs, listener);
    }
    if (listener) listener->frameDone();
}

int64_t sequencerSessionStamp() { return s_stampNs; }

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
