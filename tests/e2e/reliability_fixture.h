// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the reliability tests: sound folders with broken files, the six rays pitched
// apart and heard back one by one, a run of the program under another user, the process's CPU
// from /proc, and the window manager's close message.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "proc_stat.h"
#include "state/ray_sounds.h"
#include "temp_dir.h"

namespace e2e {

//! How a ray's SoundFont is spoiled.
enum class Breakage { missing, empty, truncated, garbage, directory, unreadable };
//! A short name of a breakage, for test names and messages.
const char* breakageName(Breakage b);
//! How GoogleTest prints a breakage.
inline void PrintTo(Breakage b, std::ostream* os) { *os << breakageName(b); }

//! A temporary copy of the pure-tone sound set, in a folder of its own (name may hold spaces and
//! any UTF-8), readable by every user; removed again with everything in it.
class SoundFolder {
  public:
    explicit SoundFolder(const std::string& name = "sounds");
    SoundFolder(const SoundFolder&) = delete;
    SoundFolder& operator=(const SoundFolder&) = delete;

    const std::string& path() const { return path_; }
    //! Full path of the file of ray (0..5).
    std::string file(int ray) const;
    //! Spoil the file of ray.
    void spoil(int ray, Breakage how);

  private:
    TempDir parent_{"gyrotone-sounds"};
    std::string path_;
};

//! MIDI note that knob `ray` of circle 1 sounds once pitched by pitchCircleOne.
int rayNote(int ray);

//! The program run as another user (setpriv), for files that only root could read anyway. Its
//! HOME and its frame trace are in a folder of its own that the user may write.
class AsUser : public Gyrotone {
  public:
    //! Start the program as user:group under h with env entries added (an empty value removes
    //! one) and the arguments args. Opens the server's folder for the user to reach the sound
    //! server's socket.
    AsUser(Headless& h, const std::string& user, const std::string& group, const EnvVars& extra,
           const std::vector<std::string>& args = {});
};

//! Whether this test process may start the program as another user: it runs as root, and the
//! program and its sounds are in folders other users can pass through.
bool canSwitchUser();

//! Pointer into the window, focus, then the keys typed in one go (xdotool key names).
void typeKeys(Headless& h, const std::string& window, const std::vector<std::string>& keys);
//! Step knob k of circle 1 of g to pitch k + 1 for every ray k, so that each ray sounds a note
//! of its own (rayNote), leave only circle 1 in the sequence so that it sounds on every step,
//! and slow the steps down to 61 frames.
void pitchCircleOne(Headless& h, Gyrotone& g);
//! Run the sequencer for about three seconds while recording the server's output.
std::vector<float> recordSequence(Headless& h, const std::string& window);
//! Typical power of a note's frequency (a full-scale sine gives 0.5) where the recording plays:
//! the median over 0.1 s windows.
double notePower(const std::vector<float>& samples, int note);

//! Pixels near-white around knob k of circle c (its pitch label).
int labelPixels(const Image& img, int circle, int knob);
//! Pixels of the record colour inside the corners of the stop square, outside the button.
int stopSquarePixels(const Image& img);

//! How many times text occurs in haystack.
int occurrences(const std::string& haystack, const std::string& text);

//! CPU time (user + system) in seconds of a whole process, or of one of its threads.
using proc::cpuSeconds;
//! CPU seconds of every thread of the process, by thread id, with the threads' names.
using proc::ThreadCpu;
using proc::threadCpu;
//! The busiest thread's share of one core over ms milliseconds, and its name.
double busiestThreadCores(pid_t pid, int ms, std::string* name);

//! Send the window manager's close message (WM_PROTOCOLS / WM_DELETE_WINDOW) to window on
//! display, as a window manager's close button does. False if the display cannot be opened.
bool sendCloseMessage(const std::string& display, const std::string& window);

}  // namespace e2e
