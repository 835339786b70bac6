// The step sequencer: one tick per frame walks the shown circles, sounds and lights the current
// one in the last frames of its step; then the instrument is drawn as the tick left it.
#include "app/sequencer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/io/session.h"
#include "app/io/session_source.h"
#include "app/io/synced_steps.h"
#include "app/midi_notes.h"
#include "app/pacing.h"
#include "app/scene.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"

namespace {

// The beat window is the last seven frames before the count reaches the rate.
constexpr int32_t kWindowReach = 8;

constexpr float kLitAlpha = 1.0f;
constexpr float kLitRadius = 0.3f;
constexpr float kRestAlpha = 0.6f;
constexpr float kRestRadius = 0.25f;

// Signed on purpose: at a rate of 7 or less the lower bound falls below 0 and the window starts
// with the step.
bool inBeatWindow() { return g_count < g_sequenceRate && g_count > g_sequenceRate - kWindowReach; }

// A circle hidden while it sounds is released by neither the next step nor allSoundOff, which
// both look at shown circles only; without this its notes would ring on. A knob that is not
// sounding sends nothing.
void releaseHiddenCircles() {
    for (std::size_t i = shownKnobs(g_numberOfCircles); i < soundControlNobs.size(); ++i) {
        soundControlNobs[i]->playOff();
    }
}

void nextStep() {
    g_count = 0;
    g_circleGlow = g_circleGlow + 1;
    if (static_cast<uint32_t>(g_circleGlow) > g_numberOfCircles) g_circleGlow = 1;
}

// The first frame of a step's beat window: where a step's notes begin.
bool beatBegins() { return g_count == std::max<int32_t>(0, g_sequenceRate - kWindowReach + 1); }

void runningTick() {
    if (inBeatWindow()) {
        if (MidiNotes* midi = midiNotesAttached(); midi && beatBegins()) midi->beat(g_sequenceRate);
        // Circle 1's window is the first beat after the wrap: the hidden circle that may still
        // ring from the last pass is let go there; the later frames find nothing to release.
        if (g_circleGlow == 1) releaseHiddenCircles();
        soundPlayInCircle(g_circleGlow, g_numberOfCircles);
        soundControlShineFunc(g_circleGlow, kLitAlpha, kLitRadius);
    } else {
        soundControlShineFunc(g_circleGlow, kRestAlpha, kRestRadius);
    }
    g_count = g_count + 1;
    if (g_count > g_sequenceRate) nextStep();
}

// Runs on every stopped frame, so a stop always leaves circle 1 current, the count at 0 and
// every knob silent, whether its circle is shown or not.
void stoppedTick() {
    soundControlShineFunc(g_circleGlow, kRestAlpha, kRestRadius);
    g_count = 0;
    g_circleGlow = 1;
    allSoundOff(g_numberOfCircles);
    releaseHiddenCircles();
}

// The sequencer is what plays the knobs: their output stays awake while it runs, from the frame
// it starts in, and rests once it has stopped and the last note has died away. Radar and record
// mode play nothing and leave the output to rest.
void holdOutput(bool running) {
    if (KnobOutput* out = KnobOutput::playing()) out->keepAwake(running);
}

// [SECTION] Playing in a session

SyncedSteps s_synced;
// The stamp the notes of this frame's strike carry, or 0 for the frame's own time.
int64_t s_stampNs = 0;
constexpr int64_t kFrameNs = 1'000'000'000 / kFramesPerSecond;

// From a note's stamp to its sound leaving the output: the knobs' output latency, and the
// server's playback latency after the program's ports.
int64_t leadNs() {
    const KnobOutput* out = KnobOutput::playing();
    return (out ? out->latencyNs() : 0) + sessionPlaybackLatencyNs();
}

// A frame of a session that plays: the step the session says, struck with the stamp that
// makes it leave the output on its sixteenth, and struck again in the frames after.
void syncedTick(SessionSource& source, int64_t frameNs) {
    const SyncedFrame f = s_synced.frame(source, frameNs, kFrameNs,
                                         static_cast<int>(g_numberOfCircles), leadNs());
    g_circleGlow = f.circle;
    g_count = 0;
    if (f.strikes) {
        s_stampNs = f.noteNs;
        if (f.begins && f.circle == 1) releaseHiddenCircles();
        soundPlayInCircle(f.circle, static_cast<int>(g_numberOfCircles));
        s_stampNs = 0;
    }
    soundControlShineFunc(f.circle, f.lit ? kLitAlpha : kRestAlpha,
                          f.lit ? kLitRadius : kRestRadius);
}

// The session stands (or a MIDI clock holds): every knob let go, after the last note struck,
// which may lie ahead of this frame by the lead, so that no note is left hanging.
void syncedStop(int64_t frameNs) {
    s_synced.reset();
    s_stampNs = std::max(frameNs, s_synced.lastNoteNs() + 1);
    stoppedTick();
    s_stampNs = 0;
}

}  // namespace

int64_t sequencerNoteTime(int64_t frameNs) { return s_stampNs != 0 ? s_stampNs : frameNs; }

void sequencerSessionStep(int64_t frameNs) {
    SessionSource* source = sessionSource();
    const bool running = source && source->playing(frameNs);
    holdOutput(running);
    MidiNotes* midi = midiNotesAttached();
    if (midi) midi->running(running);
    if (running) {
        syncedTick(*source, frameNs);
    } else {
        syncedStop(frameNs);
    }
    if (midi) midi->frameDone();
}

void sequencerStep(bool running) {
    holdOutput(running);
    MidiNotes* midi = midiNotesAttached();
    if (midi) midi->running(running);
    if (running) {
        runningTick();
    } else {
        stoppedTick();
    }
    if (midi) midi->frameDone();
}

// The knobs come last so that they lie over the rings and the record control.
void drawInstrument(const RecordPicture& record) {
    circleGenerateFunc(static_cast<int>(g_numberOfCircles), g_circleGlow);
    drawRecordControl(record);
    const std::size_t shown = shownKnobs(g_numberOfCircles);
    for (std::size_t i = 0; i < shown; ++i) soundControlNobs[i]->render();
}

void sequenceControlFunc(bool running) {
    sequencerStep(running);
    const RecordPicture record = recordControlStep(g_recordStatus);
    drawInstrument(record);
}
