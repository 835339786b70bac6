// Gyrotone: six circles of sound knobs, a step sequencer and a live waveform under GLUT.
#include <GL/freeglut.h>

#include "audio_input.h"
#include "globals.h"
#include "knob_grid.h"
#include "shell.h"

int main(int argc, char** argv) {
    manual();
    glutInit(&argc, argv);
    initGfx();
    soundcontrolFunc(g_numberOfSoundcontrols, static_cast<int>(g_numberOfCircles));
    audioInputOpen();
    return audioInputRun(glutMainLoop);
}
