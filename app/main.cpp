// SPDX-License-Identifier: GPL-3.0-or-later
// Gyrotone: six circles of sound knobs, a step sequencer and a live waveform under GLUT.
#include <GL/freeglut.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/io/audio_input.h"
#include "app/io/jack_output.h"
#include "app/session/session.h"
#include "app/shell/controls.h"
#include "app/shell/desktop.h"
#include "app/shell/ending.h"
#include "app/shell/options.h"
#include "app/shell/pattern_session.h"
#include "app/shell/run_exports.h"
#include "app/shell/shell.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "state/build_facts.h"
#include "state/clock.h"
#include "state/globals.h"
#include "state/report.h"

int main(int argc, char** argv) {
    keepOneHeap();
    drawSoftwareGlOnCallingThread();
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        report(error);
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        std::puts("\nin the window:");
        for (const std::string& line : keyHelpLines()) std::printf("  %s\n", line.c_str());
        return 0;
    }
    if (options.version) {
        std::printf("gyrotone %s\n", kVersion);
        return 0;
    }
    // The exports need no window, display or sound: they end before GLUT is started.
    if (options.exports()) return runExports(options);
    if (!patternSessionOpen(options.pattern, &error)) {
        report(error);
        return 2;
    }
    // A MIDI clock or a transport to follow comes through JACK: without a server there is
    // nothing to play along with, and the program says so before any window opens.
    if (sessionNeedsJack(options.sync) && !jackServerRuns()) {
        report(std::string("--sync ") + (options.sync == SyncSource::midi ? "midi" : "jack") +
               " needs a running JACK server");
        return 2;
    }
    manual();
    endOnSignals();
    // GLUT is given its own options only; the PATTERN has been taken.
    std::vector<char*> glutArgv{argv[0]};
    for (std::string& arg : options.glutArgs) glutArgv.push_back(arg.data());
    glutArgv.push_back(nullptr);
    int glutArgc = static_cast<int>(glutArgv.size()) - 1;
    glutInit(&glutArgc, glutArgv.data());
    initGfx(windowAsk(options.glutArgs));
    // Before the knobs: with JACK they are built at the server's sample rate.
    const bool jackAudio =
        jackOpen(options.audio == AudioOut::jack, options.midiPort, sessionNeedsJack(options.sync));
    soundcontrolFunc(g_numberOfSoundcontrols, static_cast<int>(g_numberOfCircles),
                     jackAudio ? GridAudio::hosted : GridAudio::live);
    patternSessionApply();
    // The sequencer plays on the frame clock: notes carry the time their frame was due, not
    // the moment the main thread got to them.
    KnobOutput::setNoteClock(frameNoteTime);
    // On the JACK client before it starts; the session starts at the pattern's tempo.
    if (!sessionOpen(options.sync, quartersAMinute(g_sequenceRate, kFramesPerSecond), jackAudio,
                     &error)) {
        report(error);
        return 2;
    }
    jackStart(jackAudio ? gridOutput() : nullptr);
    if (SequencerListener* midi = jackMidiNotes()) sequencerListeners().subscribe(midi);
    if (!audioInputOpen()) return 1;
    return audioInputRun(glutMainLoop);
}
