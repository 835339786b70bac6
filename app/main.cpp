// Gyrotone: six circles of sound knobs, a step sequencer and a live waveform under GLUT.
#include <GL/freeglut.h>

#include "app/audio_input.h"
#include "app/jack_output.h"
#include "app/options.h"
#include "app/shell.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "state/globals.h"

int main(int argc, char** argv) {
    const Options options = takeOptions(argc, argv);
    manual();
    glutInit(&argc, argv);
    initGfx();
    // Before the knobs: with JACK they are built at the server's sample rate.
    const bool jackAudio = jackOpen(options.audio == AudioOut::jack, options.midiOut);
    soundcontrolFunc(g_numberOfSoundcontrols, static_cast<int>(g_numberOfCircles),
                     jackAudio ? GridAudio::hosted : GridAudio::live);
    // The sequencer plays on the frame clock: notes carry the time their frame was due, not
    // the moment the drawing got to them.
    KnobOutput::setNoteClock(frameDueTime);
    jackStart(jackAudio ? gridOutput() : nullptr);
    audioInputOpen();
    return audioInputRun(glutMainLoop);
}
