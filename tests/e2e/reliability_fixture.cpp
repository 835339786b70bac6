// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the reliability tests (see reliability_fixture.h).
#include "reliability_fixture.h"

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "audio_analysis.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;

// Pitch k + 1 for ray k: Do, Re, Me, Fa, So, La.
constexpr int kRayNotes[6] = {60, 62, 64, 65, 67, 69};

// Steps of 61 frames instead of 21: a note is struck anew on seven frames of each step, and
// every strike leaks a click across the spectrum; the rest of a long step is clean.
constexpr int kSlower = 40;

// A stretch of the recording counts as played when its level is above this (one note of the
// pure-tone set alone is about 0.0125).
constexpr double kPlaying = 0.005;

// The record colour (1.0, 0.08, 0.4) as the screen shows it.
bool isRecordColour(const uint8_t* p) { return p[0] > 200 && p[1] < 90 && p[2] > 50 && p[2] < 170; }

template <typename Test>
int pixelsIn(const Image& img, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) n += test(img.at(x, y));
    return n;
}

}  // namespace

const char* breakageName(Breakage b) {
    switch (b) {
        case Breakage::missing:
            return "missing";
        case Breakage::empty:
            return "empty";
        case Breakage::truncated:
            return "truncated";
        case Breakage::garbage:
            return "garbage";
        case Breakage::directory:
            return "directory";
        case Breakage::unreadable:
            return "unreadable";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sound folders

SoundFolder::SoundFolder(const std::string& name) : path_(parent_.file(name)) {
    fs::create_directories(path_);
    // Every user may read the set: one test runs the program as an unprivileged user.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(parent_.path(), open);
    fs::permissions(path_, open);
    for (const RaySound& s : kRaySounds)
        fs::copy_file(testSoundsDir() + "/" + s.file, path_ + "/" + s.file);
}

std::string SoundFolder::file(int ray) const { return path_ + "/" + kRaySounds[ray].file; }

void SoundFolder::spoil(int ray, Breakage how) {
    const std::string f = file(ray);
    const auto size = fs::file_size(f);
    switch (how) {
        case Breakage::missing:
            fs::remove(f);
            break;
        case Breakage::empty:
            fs::resize_file(f, 0);
            break;
        case Breakage::truncated:
            fs::resize_file(f, size / 2);
            break;
        case Breakage::garbage: {
            std::mt19937 rng(static_cast<unsigned>(ray) + 1);
            std::ofstream out(f, std::ios::binary | std::ios::trunc);
            for (std::uintmax_t i = 0; i < size; ++i) out.put(static_cast<char>(rng() & 0xff));
            break;
        }
        case Breakage::directory:
            fs::remove(f);
            fs::create_directory(f);
            break;
        case Breakage::unreadable:
            fs::permissions(f, fs::perms::none);
            break;
    }
}

int rayNote(int ray) { return kRayNotes[ray]; }

// ---------------------------------------------------------------------------------------------
// [SECTION] The program as another user

namespace {

// Whether every folder above `path` lets other users pass: a checkout under /root, or a system
// whose root folder is private, keeps the program out of another user's reach.
bool othersCanReach(const fs::path& path) {
    for (fs::path dir = fs::absolute(path).parent_path();; dir = dir.parent_path()) {
        struct stat st = {};
        if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (dir == dir.root_path()) return true;
    }
}

}  // namespace

bool canSwitchUser() {
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
           othersCanReach(binaryPath()) && othersCanReach(soundsDir() + "/.");
}

namespace {

// The user's own folder, made for each run, holds HOME and the frame trace; the entries of extra
// come on top.
EnvVars userEnv(Headless& h, const EnvVars& extra) {
    static int serial = 0;
    const std::string dir = h.dir() + "/as-user" + std::to_string(++serial);
    fs::create_directories(dir);
    // The user reaches the sound server's socket through the server's folder, and writes the
    // frame trace into a folder of its own.
    fs::permissions(h.dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir, fs::perms::all);
    EnvVars own = {{"HOME", dir}, {"GYROTONE_FRAME_TRACE", dir + "/frames"}};
    for (const auto& [k, v] : extra) own[k] = v;
    return programEnv(h, own);
}

std::vector<std::string> asUserCommand(const std::string& user, const std::string& group,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"setpriv", "--reuid=" + user, "--regid=" + group,
                                     "--clear-groups", binaryPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

AsUser::AsUser(Headless& h, const std::string& user, const std::string& group, const EnvVars& extra,
               const std::vector<std::string>& args)
    : Gyrotone(h, asUserCommand(user, group, args), userEnv(h, extra)) {}

// ---------------------------------------------------------------------------------------------
// [SECTION] Playing

void typeKeys(Headless& h, const std::string& window, const std::vector<std::string>& keys) {
    h.run({"xdotool", "mousemove", "--window", window, "5", "5"});
    h.run({"xdotool", "windowfocus", "--sync", window});
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    h.run(argv);
}

void pitchCircleOne(Headless& h, Gyrotone& g) {
    for (int ray = 0; ray < 6; ++ray) g.pressKnob(1, ray, ray + 1);
    std::vector<std::string> keys(5, "underscore");
    keys.insert(keys.end(), kSlower, "less");
    typeKeys(h, g.window(), keys);
}

std::vector<float> recordSequence(Headless& h, const std::string& window) {
    Recorder rec(h);
    typeKeys(h, window, {"s"});
    sleepMs(2700);
    typeKeys(h, window, {"s"});
    sleepMs(300);
    return rec.stop();
}

double notePower(const std::vector<float>& samples, int note) {
    const size_t window = static_cast<size_t>(0.1 * kRate);
    const size_t hop = static_cast<size_t>(0.025 * kRate);
    std::vector<double> powers;
    for (size_t at = 0; at + window <= samples.size(); at += hop) {
        // Under the Hann window the notes of the scale, a whole tone apart, do not leak into a
        // silent ray's frequency, and a stretch counts as played only where the window weighs it.
        if (measure::hannLevel(samples, at, window) < kPlaying) continue;
        powers.push_back(tonePower(samples, at, window, noteHz(note)));
    }
    if (powers.empty()) return 0.0;
    std::sort(powers.begin(), powers.end());
    return powers[powers.size() / 2];
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Pictures

int labelPixels(const Image& img, int circle, int knob) {
    double x = 0, y = 0;
    knobPosition(circle, knob, &x, &y);
    int px = 0, py = 0;
    worldToPixel(x, y, img.width, img.height, &px, &py);
    return whiteIn(img, px - 22, py - 22, px + 22, py + 22);
}

int stopSquarePixels(const Image& img) {
    // The square reaches 0.3 from the centre on both axes, the button at most 0.32 in radius:
    // the corners beyond 0.25 on both axes lie outside the button.
    int n = 0;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            worldToPixel(sx * 0.25, sy * 0.25, img.width, img.height, &x0, &y0);
            worldToPixel(sx * 0.295, sy * 0.295, img.width, img.height, &x1, &y1);
            n += pixelsIn(img, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1,
                          std::max(y0, y1) + 1, isRecordColour);
        }
    return n;
}

int occurrences(const std::string& haystack, const std::string& text) {
    int n = 0;
    for (size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + text.size()))
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] CPU

double busiestThreadCores(pid_t pid, int ms, std::string* name) {
    const std::vector<ThreadCpu> before = threadCpu(pid);
    sleepMs(ms);
    const std::vector<ThreadCpu> after = threadCpu(pid);
    double busiest = 0.0;
    for (const ThreadCpu& a : after) {
        double start = 0.0;  // a thread started meanwhile counts from zero
        for (const ThreadCpu& b : before)
            if (b.tid == a.tid) start = b.seconds;
        const double cores = (a.seconds - start) / (ms / 1000.0);
        if (cores > busiest) {
            busiest = cores;
            if (name) *name = a.name;
        }
    }
    return busiest;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Window manager

bool sendCloseMessage(const std::string& display, const std::string& window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    const Window w = std::stoul(window);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace e2e
