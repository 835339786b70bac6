// The knob grid: six circles of six knobs built once at start-up, and the circle-wide operations.
#pragma once

#include <string>

#include "vector3d.h"

//! Build the grid in grid order: n knobs per circle, c circles, each knob started with its ray's SoundFont.
void soundcontrolFunc(int n, int c);
//! Set alpha and radius of the knobs of circle (1-based).
void soundControlShineFunc(int circle, float alpha, float radius);
//! Release the circle before circle, then strike circle, knob by knob.
void soundPlayInCircle(int circle);
//! Release every knob of the shown circles.
void allSoundOff();
//! Put every knob of the shown circles back at rest with pitch 0; sends nothing.
void soundControlReset();

//! Knob colour of circle index i (0-based).
Vector3D knobColor(int circleIndex);
//! SoundFont file name of knob index k within its circle.
const char* soundFontFile(int knobIndex);
//! The folder the SoundFonts are read from: $GYROTONE_SOUND_DIR if set and not empty, else ~/Desktop/Sounds.
std::string soundFolder();
