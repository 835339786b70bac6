// Gyrotone: six circles of sound knobs, a step sequencer and a live waveform under GLUT.
#include <GL/freeglut.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/audio_input.h"
#include "app/io/session.h"
#include "app/export_command.h"
#include "app/jack_output.h"
#include "app/options.h"
#include "app/pacing.h"
#include "app/pattern_session.h"
#include "app/shell.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "state/globals.h"

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::fprintf(stderr, "gyrotone: %s\n%s", error.c_str(), usage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    // The exports need no window, display or sound: they end before GLUT is started.
    if (options.exports()) return runExports(options);
    if (!patternSessionOpen(options.pattern, &error)) {
        std::fprintf(stderr, "gyrotone: %s\n", error.c_str());
        return 2;
    }
    // A MIDI clock or a transport to follow comes through JACK: without a server there is
    // nothing to play along with, and the program says so before any window opens.
    if (sessionNeedsJack(options.sync) && !jackServerRuns()) {
        std::fprintf(stderr, "gyrotone: --sync %s needs a running JACK server\n",
                     options.sync == SyncSource::midi ? "midi" : "jack");
        return 2;
    }
    manual();
    // GLUT is given its own options only; the PATTERN has been taken.
    std::vector<char*> glutArgv{argv[0]};
    for (std::string& arg : options.glutArgs) glutArgv.push_back(arg.data());
    glutArgv.push_back(nullptr);
    int glutArgc = static_cast<int>(glutArgv.size()) - 1;
    glutInit(&glutArgc, glutArgv.data());
    initGfx();
    // Before the knobs: with JACK they are built at the server's sample rate.
    const bool jackAudio = jackOpen(options.audio == AudioOut::jack, options.midiPort,
                                    sessionNeedsJack(options.sync));
    soundcontrolFunc(g_numberOfSoundcontrols, static_cast<int>(g_numberOfCircles),
                     jackAudio ? GridAudio::hosted : GridAudio::live);
    patternSessionApply();
    // The sequencer plays on the frame clock: notes carry the time their frame was due, not
    // the moment the drawing got to them.
    KnobOutput::setNoteClock(noteTime);
    // On the JACK client before it starts; the session starts at the pattern's tempo.
    if (!sessionOpen(options.sync, quartersAMinute(g_sequenceRate, kFramesPerSecond), &error)) {
        std::fprintf(stderr, "gyrotone: %s\n", error.c_str());
        return 2;
    }
    jackStart(jackAudio ? gridOutput() : nullptr);
    audioInputOpen();
    return audioInputRun(glutMainLoop);
}
