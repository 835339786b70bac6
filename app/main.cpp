// Gyrotone: six circles of sound knobs, a step sequencer and a live waveform under GLUT.
#include <GL/freeglut.h>

#include "app/audio_input.h"
#include "app/shell.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "state/globals.h"

int main(int argc, char** argv) {
    manual();
    glutInit(&argc, argv);
    initGfx();
    soundcontrolFunc(g_numberOfSoundcontrols, static_cast<int>(g_numberOfCircles));
    // The sequencer plays on the frame clock: notes carry the time their frame was due, not
    // the moment the drawing got to them.
    KnobOutput::setNoteClock(frameDueTime);
    audioInputOpen();
    return audioInputRun(glutMainLoop);
}
