// SPDX-License-Identifier: GPL-3.0-or-later
// The knob grid: six circles of six knobs built once at start-up, and the circle-wide operations.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "knobs/vector3d.h"

class KnobOutput;
class NoteListener;
class SoundControlNobs;

//! Whether the grid's knobs play through the shared output on its audio driver (the program),
//! through the shared output left for a host to open (the JACK output), or render nowhere
//! (tests render them offline).
enum class GridAudio { live, hosted, offline };

//! Knobs in grid order, owned: knob k of circle c (1-based) is element (c - 1) * n + k, with n
//! the knobs per circle it was built with. The circle-wide operations of the sequencer and the
//! keys work on a grid; a test builds one of its own, or clears the program's.
class KnobGrid {
  public:
    //! An empty grid that keeps its list of knobs in order: the program's is soundControlNobs.
    explicit KnobGrid(std::vector<SoundControlNobs*>& order);
    //! An empty grid with a list of its own.
    KnobGrid();
    //! Release every knob, and with it its synthesizer.
    ~KnobGrid();
    KnobGrid(const KnobGrid&) = delete;
    KnobGrid& operator=(const KnobGrid&) = delete;

    //! Append n knobs per circle for c circles in grid order, placed and coloured, each started
    //! with its ray's SoundFont; then, unless offline, the one output that plays them all.
    void build(int n, int c, GridAudio audio);
    //! Release every knob: the list is empty again. No output may still play them.
    void clear();
    //! The knobs in grid order.
    const std::vector<SoundControlNobs*>& knobs() const { return order_; }
    std::size_t size() const { return order_.size(); }
    SoundControlNobs& operator[](std::size_t i) const { return *order_[i]; }

    //! Knobs of the first circles in grid order; a grid not (yet) built holds fewer.
    std::size_t shown(int circles) const;
    //! Set alpha and radius of the knobs of circle (1-based).
    void shine(int circle, float alpha, float radius);
    //! Release the circle before circle (the last of circles shown, before circle 1), then
    //! strike circle, knob by knob; notes (may be null) hears of every note started or let go.
    void playCircle(int circle, int circles, NoteListener* notes);
    //! Release every knob from element first on, telling notes (may be null).
    void releaseFrom(std::size_t first, NoteListener* notes);
    //! Release every knob of the first circles, telling notes (may be null).
    void allOff(int circles, NoteListener* notes);
    //! Put every knob of the first circles back at rest with pitch 0; sends nothing.
    void reset(int circles);
    //! Voices playing in all its knobs' synthesizers together.
    int activeVoices() const;

  private:
    template <typename F>
    void forKnobOfCircle(int circle, std::size_t k, F f);

    std::vector<std::unique_ptr<SoundControlNobs>> owned_;
    std::vector<SoundControlNobs*> ownOrder_;
    std::vector<SoundControlNobs*>& order_;
    std::size_t perCircle_ = 0;
};

//! The program's grid, whose list is soundControlNobs. Like the knobs' output it lives until the
//! process ends: the output's thread renders its synthesizers to the last.
KnobGrid& programGrid();

//! Build the program's grid in grid order: n knobs per circle, c circles, each knob started
//! with its ray's SoundFont, then the one output that plays them all.
void soundcontrolFunc(int n, int c);
//! As soundcontrolFunc(n, c), with or without the output.
void soundcontrolFunc(int n, int c, GridAudio audio);
//! The grid's shared output, open or not; nullptr before a grid with one is built.
KnobOutput* gridOutput();
//! n knobs per circle for c circles in grid order, each started with its ray's SoundFont as the
//! grid's are, but outside the grid and played by no output: synthesizers an export renders.
std::vector<std::unique_ptr<SoundControlNobs>> spareKnobs(int n, int c);
// The circle-wide operations on the program's grid, under their fixed names (KnobGrid has each).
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

//! Voices playing in all the program's knobs' synthesizers together, for the voice trace.
int soundActiveVoices();

//! Knob colour of circle index i (0-based); indices past the table keep the last colour.
Vector3D knobColor(int circleIndex);
//! SoundFont file name of knob index k within its circle; indices past the table keep the last.
const char* soundFontFile(int knobIndex);
//! The folders the SoundFonts are looked up in, in the order they are tried.
struct SoundFolders {
    std::string chosen;     // $GYROTONE_SOUND_DIR when set and not empty: then the only folder
    std::string user;       // Desktop/Sounds in the home folder
    std::string installed;  // the sounds installed with the program
};
//! This process's folders: the chosen one from $GYROTONE_SOUND_DIR, the user's in the home
//! folder ($HOME, or the password database when HOME is unset or empty), and the installed one
//! beside the running binary in the install layout.
SoundFolders soundFolders();
//! Path of a SoundFont file, decided file by file: in the chosen folder when there is one; else
//! in the user's folder where the file is there, else in the installed folder where it is there;
//! a file in neither is looked for (and named as missing) in the user's folder.
std::string soundPathIn(const SoundFolders& folders, const char* file);
//! Every path a file is looked for at, in the order soundPathIn tries them.
std::vector<std::string> soundPathsTried(const SoundFolders& folders, const char* file);
//! soundPathIn of this process's folders.
std::string soundPath(const char* file);
