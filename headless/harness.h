// SPDX-License-Identifier: GPL-3.0-or-later
// The headless run: a private X display and sound server (PulseAudio, or PipeWire with its
// PulseAudio layer) for each owner, the real
// gyrotone binary driven with real X input, screenshots and the server's recorded output.
// Everything it starts runs in its own process group and is killed when the owner goes away,
// also when a test fails half way.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace e2e {

using EnvVars = std::map<std::string, std::string>;

//! How the knobs' shared output shows on the server (ALSA's default device, through the
//! PulseAudio plugin): in `pactl list sink-inputs`, and in the server's underrun reports.
constexpr const char* kKnobStreamApp = "application.name = \"ALSA plug-in [gyrotone]\"";
constexpr const char* kKnobStreamUnderrun = "Implicit underrun of 'ALSA Playback'";

//! Monotonic clock in nanoseconds (the same clock the program paces its frames with).
int64_t nowNs();
//! Sleep for ms milliseconds.
void sleepMs(int ms);

//! A child process in a process group of its own, output sent to files.
class Process {
  public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    //! Start argv with env (the whole environment), stdout and stderr to the given files, stdin
    //! from in.
    bool spawn(const std::vector<std::string>& argv, const EnvVars& env, const std::string& out,
               const std::string& err, const std::string& in = "/dev/null");
    //! Whether the child has not ended yet.
    bool running();
    //! Wait up to timeoutMs for the end; the wait status, or -1 on time-out.
    int wait(int timeoutMs);
    //! Send sig to the whole process group.
    void signal(int sig);
    //! Kill the group and reap the child.
    void kill();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

//! Exit code of a wait status, or -100 - signal when it was killed by a signal, -1 on time-out.
int exitCode(int status);

//! An RGB picture read from a screenshot.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool ok() const { return width > 0 && height > 0; }
};

//! One frame of the program's frame trace: its number, when it began, what it showed ("whole",
//! "button", "skipped", "late": it began late and left out its drawing, "hidden": the window
//! could not be seen) and when it was due.
struct TracedFrame {
    int64_t number = 0;
    int64_t ns = 0;
    std::string drawing;
    int64_t dueNs = 0;
};

//! What the frames of a span of the trace did.
struct TraceSummary {
    int run = 0;           // frames run
    int drawn = 0;         // "whole" or "button"
    int leftOut = 0;       // "late": began late and left out their drawing
    int hidden = 0;        // "hidden"
    int64_t latestNs = 0;  // how late the latest-beginning frame began after it was due
};
//! Sum up the traced frames that began in [fromNs, toNs].
TraceSummary summarize(const std::vector<TracedFrame>& frames, int64_t fromNs, int64_t toNs);

//! The sound servers a private one can be started of.
enum class SoundServer { PulseAudio, PipeWire };
//! The servers this machine has, found by their programs on PATH: pulseaudio; pipewire with
//! wireplumber, pipewire-pulse and dbus-run-session (WirePlumber needs a session bus).
std::vector<SoundServer> soundServers();
const char* serverName(SoundServer server);

//! A set-up command run against the server once it is up (pactl and its arguments).
using Command = std::vector<std::string>;
//! The set-up the suites share: a stereo null sink "out" as the default output and the monitor
//! of a second one, "mic", as the default input.
std::vector<Command> defaultSetup();

//! The private display and sound server.
class Headless {
  public:
    //! Start Xvfb and the machine's first sound server (with pulse false, the display only),
    //! with a stereo null sink "out" as the default output and the monitor of a second one,
    //! "mic", as the default input, so a test can play into the program's input.
    //! The screen is screen pixels (WxH) at 24 bits.
    explicit Headless(bool pulse = true, std::string screen = "1280x1024");
    //! Start Xvfb and server with nothing but what it makes itself, then run setup on it.
    Headless(SoundServer server, std::vector<Command> setup);
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    bool ok() const { return ok_; }
    //! The environment a child of this display and server gets.
    EnvVars env() const;
    const std::string& dir() const { return dir_.path(); }
    SoundServer server() const { return server_; }
    //! The sound server's process (for PipeWire, its session bus with the daemons), for
    //! measuring it.
    pid_t pulsePid() const { return pulse_.pid(); }
    //! Log the server's debug messages (its underrun reports among them) to dir()/pulse.log
    //! from the next startPulse on.
    void setVerboseServerLog(bool on) { verboseLog_ = on; }
    const std::string& display() const { return display_; }
    //! Run a helper command (xdotool, pactl, import) to its end; its stdout, status in *status.
    std::string run(const std::vector<std::string>& argv, int* status = nullptr,
                    int timeoutMs = 20000) const;
    //! Start, or stop, the sound server; a start runs the set-up commands again.
    bool startPulse();
    //! Start the server with another set-up, from now on: as if it came back with other devices.
    bool startPulse(std::vector<Command> setup) {
        setup_ = std::move(setup);
        return startPulse();
    }
    void stopPulse();
    //! Number of playback streams on the server.
    int sinkInputs() const;
    //! Number of capture streams on the server that process pid holds.
    int sourceOutputsOf(pid_t pid) const;

  private:
    bool startX();
    bool spawnServer(const EnvVars& env);
    std::string socketPath() const;
    bool ok_ = false;
    SoundServer server_ = SoundServer::PulseAudio;
    std::vector<Command> setup_;
    std::string screen_ = "1280x1024";
    TempDir dir_{"gyrotone-e2e"};
    std::string display_;
    Process xvfb_;
    Process pulse_;
    bool verboseLog_ = false;
    mutable std::string lastErr_;  // what the last helper command said on standard error
};

//! The environment build/gyrotone gets under h: the display's and server's, the built sound set
//! as its sound folder, a home folder in h's own folder, then the extra entries (an empty value
//! removes one).
EnvVars programEnv(const Headless& h, const EnvVars& extra = {});

//! The environment entries that put the program on a display whose buffer swap waits for the
//! next vertical blank at hz (50, 59.94), as a GPU with vertical sync on does: the preloaded
//! headless/vsync_display.cpp. With forced, the swap waits whatever swap interval the program
//! asks for (a compositor or a driver setting that forces vertical sync); else an interval of 0
//! turns the wait off, as most drivers allow.
EnvVars vsyncDisplay(double hz, bool forced = true);

//! A pattern file's text whose every note starts out of silence, for timing steps from a
//! recording: six circles at rate 20, knob 0 of circles 1, 3 and 5 on Do, the rest silent.
std::string oddCirclesPattern();

//! How many knobs' streams h's sound server plays (kKnobStreamApp in its sink inputs).
int knobStreams(Headless& h);

//! The program under test.
class Gyrotone {
  public:
    //! Start build/gyrotone under h with extra environment entries (an empty value removes one).
    Gyrotone(Headless& h, const EnvVars& extra = {});
    //! Start argv (a command and its arguments) under h with env as its whole environment, as a
    //! desktop launcher would; only the frame trace the harness counts frames by is added, unless
    //! env names the file already (a program run as another user writes where that user may).
    Gyrotone(Headless& h, const std::vector<std::string>& argv, const EnvVars& env);
    ~Gyrotone();

    //! Wait until the "Orbilant" window is mapped and the program has drawn for a moment.
    bool waitForWindow(int timeoutMs = 30000);
    //! Wait until standard output holds text.
    bool waitForOutput(const std::string& text, int timeoutMs = 30000);
    //! Type a key by its X keysym name (as xdotool spells it: "s", "plus", "underscore").
    void key(const std::string& keysym);
    //! A left click at window pixel (x, y).
    void click(int x, int y, int button = 1);
    //! Press knob k (0..5) of circle c (1..6) `times` times at its drawn centre in the 1024 x 720
    //! window.
    void pressKnob(int circle, int knob, int times = 1);
    //! A screenshot of the window.
    Image screenshot();
    //! Save a screenshot of the window to path (any format ImageMagick writes, by extension).
    bool saveScreenshot(const std::string& path);
    //! Everything printed so far.
    std::string out() const;
    std::string err() const;
    //! The frames run so far, as the program's frame trace flushed them.
    std::vector<TracedFrame> frames() const;
    //! Monotonic times of the frames run so far, drawn or not.
    std::vector<int64_t> frameTimes() const;
    //! Number of frames run so far, drawn or not.
    int framesRun() const;
    //! Wait for the end: the exit code (see exitCode), -1 on time-out.
    int waitExit(int timeoutMs = 10000);
    bool running() { return proc_.running(); }
    const std::string& window() const { return window_; }
    int64_t startedNs() const { return started_; }
    pid_t pid() const { return proc_.pid(); }

  private:
    void start(const std::vector<std::string>& argv, EnvVars env);
    Headless& h_;
    Process proc_;
    std::string outPath_;
    std::string errPath_;
    std::string tracePath_;
    std::string window_;
    int64_t started_ = 0;
};

//! Records a source (the "out" sink's monitor unless told) as mono 44100 Hz floats.
class Recorder {
  public:
    explicit Recorder(Headless& h, const std::string& source = "out.monitor");
    ~Recorder();
    //! Stop recording and read what was recorded.
    std::vector<float> stop();
    //! When the first recorded sample came from the server, on the monotonic clock: found from
    //! the first samples written and the time they were seen, to a few milliseconds.
    int64_t firstSampleNs() const { return firstSampleNs_; }

  private:
    Headless& h_;
    Process proc_;
    std::string path_;
    int64_t firstSampleNs_ = 0;
};

//! A 440 Hz sine, written at the pace of a sound card into a FIFO once it exists: the file a
//! pipe source makes and reads, or one handed to pacat as its input. The tone fills the first two
//! of `channels` channels of each frame (one of a mono stream); the rest stay silent.
class ToneWriter {
  public:
    //! Start writing into the FIFO at path as soon as it is there.
    ToneWriter(std::string path, unsigned int rate, unsigned int channels, double amplitude = 0.2);
    ~ToneWriter();
    ToneWriter(const ToneWriter&) = delete;
    ToneWriter& operator=(const ToneWriter&) = delete;

  private:
    void run();
    std::string path_;
    int fd_ = -1;
    unsigned int rate_;
    unsigned int channels_;
    double amplitude_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

//! The gyrotone binary, the built SoundFont set and the pure-tone test set.
std::string binaryPath();
std::string soundsDir();
std::string testSoundsDir();

//! Pixels a world unit on the plane z = 0 spans in a window h pixels high: the camera stands at
//! z = 10 with a 45 degree vertical field of view.
double pixelsPerUnit(int h);
//! Pixels a world unit spans in a window of w x h pixels: as in one h pixels high when the window
//! is at least as wide as 1024 : 720, else as in one of that aspect w pixels wide (the picture
//! is scaled to the window's width).
double pixelsPerUnit(int w, int h);
//! Pixel of world point (x, y) on the plane z = 0 in a window of w x h pixels (origin top left).
void worldToPixel(double x, double y, int w, int h, int* px, int* py);
//! World position of knob k (0..5) of circle c (1..6).
void knobPosition(int circle, int knob, double* x, double* y);

//! Pixels drawn over what was background in base (the window cleared to its dark grey), away
//! from a square of half side clearOfCentre around the middle of the window.
std::vector<std::pair<int, int>> drawnOver(const Image& base, const Image& img,
                                           int clearOfCentre = 40);
//! Directions (2 degree bins, modulo 180) from the window's middle that pixels at least 100
//! pixels out cover: a line through the centre covers one, a waveform of a tone many.
int directionsFromCentre(const std::vector<std::pair<int, int>>& pixels, int w, int h);
//! Near-white pixels (every channel above 200: the pitch labels, the help card's text) in the
//! box [x0, x1) x [y0, y1), cut to the picture.
int whiteIn(const Image& img, int x0, int y0, int x1, int y1);
//! Pixels of the set whose whole 7 x 7 neighbourhood is in the set too: none on a line three
//! pixels wide, many in a filled band.
int solidPixels(const std::vector<std::pair<int, int>>& pixels);

//! Read a whole file.
std::string readFile(const std::string& path);
//! The last n lines of text, each indented by two spaces: a log's end, for a failure message.
std::string lastLines(const std::string& text, int n);
//! Read a binary PPM (P6, 8 bits a channel); an empty Image when it is not one or is cut short.
Image readPpm(const std::string& path);

}  // namespace e2e
