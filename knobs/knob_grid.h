// The knob grid: six circles of six knobs built once at start-up, and the circle-wide operations.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "knobs/vector3d.h"

class KnobOutput;

//! Whether the grid's knobs play through the shared output on its audio driver (the program),
//! through the shared output left for a host to open (the JACK output), or render nowhere
//! (tests render them offline).
enum class GridAudio { live, hosted, offline };

//! Build the grid in grid order: n knobs per circle, c circles, each knob started with its ray's
//! SoundFont, then the one output that plays them all.
void soundcontrolFunc(int n, int c);
//! As soundcontrolFunc(n, c), with or without the output.
void soundcontrolFunc(int n, int c, GridAudio audio);
//! The grid's shared output, open or not; nullptr before a grid with one is built.
KnobOutput* gridOutput();
class SoundControlNobs;
//! n knobs per circle for c circles in grid order, each started with its ray's SoundFont as the
//! grid's are, but outside the grid and played by no output: synthesizers an export renders.
std::vector<std::unique_ptr<SoundControlNobs>> spareKnobs(int n, int c);
//! Set alpha and radius of the knobs of circle (1-based).
void soundControlShineFunc(int circle, float alpha, float radius);
//! Release the circle before circle (the last of circles shown, before circle 1), then strike
//! circle, knob by knob.
void soundPlayInCircle(int circle, int circles);
//! Knobs of the first circles in grid order; a grid not (yet) built holds fewer.
std::size_t shownKnobs(int circles);
//! Release every knob of the first circles.
void allSoundOff(int circles);
//! Put every knob of the first circles back at rest with pitch 0; sends nothing.
void soundControlReset(int circles);

//! Keep the allocations of every thread on one heap. Called first in main, before any thread
//! starts. An export makes 36 synthesizers on several threads and deletes them again; on heaps
//! of their own (glibc gives a thread that allocates an arena) those threads would leave up to
//! 40 MB that the program keeps for good, since an arena's free top is never given back.
void keepOneHeap();
//! Give the pages freed since the last call back to the system: after an export's synthesizers
//! are deleted, so that Ctrl+E leaves the program the size it had.
void giveBackFreedMemory();

//! Voices playing in all knobs' synthesizers together, for the voice trace.
int soundActiveVoices();

//! Knob colour of circle index i (0-based); indices past the table keep the last colour.
Vector3D knobColor(int circleIndex);
//! SoundFont file name of knob index k within its circle; indices past the table keep the last.
const char* soundFontFile(int knobIndex);
//! The folder the SoundFonts are read from: $GYROTONE_SOUND_DIR if set and not empty, else
//! Desktop/Sounds in the home folder ($HOME, or the password database when HOME is unset or empty).
std::string soundFolder();
//! Path of a SoundFont file in the sound folder: the folder, a slash and the file name.
std::string soundPath(const char* file);
