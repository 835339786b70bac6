// Shared pieces of the reliability tests (see reliability_fixture.h).
#include "reliability_fixture.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "audio_analysis.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 720;

// Pitch k + 1 for ray k: Do, Re, Me, Fa, So, La.
constexpr int kRayNotes[6] = {60, 62, 64, 65, 67, 69};

// Steps of 61 frames instead of 21: a note is struck anew on seven frames of each step, and
// every strike leaks a click across the spectrum; the rest of a long step is clean.
constexpr int kSlower = 40;

// A stretch of the recording counts as played when its level is above this (one note of the
// pure-tone set alone is about 0.0125).
constexpr double kPlaying = 0.005;

bool isNearWhite(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// The record colour (1.0, 0.08, 0.4) as the screen shows it.
bool isRecordColour(const uint8_t* p) { return p[0] > 200 && p[1] < 90 && p[2] > 50 && p[2] < 170; }

template <typename Test>
int pixelsIn(const Image& img, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) n += test(img.at(x, y));
    return n;
}

// A screenshot of window, cut from the root window as the harness does (a GL window's own
// contents read back black under Xvfb).
Image screenshotOf(Headless& h, const std::string& window, const std::string& path) {
    Image img;
    int x = 0, y = 0, w = 0, ht = 0;
    const std::string shell = h.run({"xdotool", "getwindowgeometry", "--shell", window});
    if (std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &ht) != 4)
        return img;
    const std::string crop = std::to_string(w) + "x" + std::to_string(ht) + "+" +
                             std::to_string(x) + "+" + std::to_string(y);
    int st = 0;
    h.run({"import", "-display", h.display(), "-window", "root", "-crop", crop, "+repage", "-depth",
           "8", "ppm:" + path},
          &st, 20000);
    if (st != 0) return img;
    std::istringstream in(readFile(path));
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return Image{};
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
    return in ? img : Image{};
}

// The fields of a /proc stat line after the command name, which may itself hold spaces.
std::vector<std::string> statFields(const std::string& statPath) {
    const std::string text = readFile(statPath);
    const size_t close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream in(text.substr(close + 1));
    std::string f;
    while (in >> f) fields.push_back(f);
    return fields;
}

// utime and stime, fields 14 and 15 of the stat line: 12th and 13th after the name.
double statCpuSeconds(const std::string& statPath) {
    const std::vector<std::string> f = statFields(statPath);
    if (f.size() < 13) return 0.0;
    const double ticks = std::stod(f[11]) + std::stod(f[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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

SoundFolder::SoundFolder(const std::string& name) {
    char tmpl[] = "/tmp/gyrotone-sounds-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    parent_ = tmpl;
    path_ = parent_ + "/" + name;
    fs::create_directories(path_);
    // Every user may read the set: one test runs the program as an unprivileged user.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(parent_, open);
    fs::permissions(path_, open);
    for (const RaySound& s : kRaySounds)
        fs::copy_file(testSoundsDir() + "/" + s.file, path_ + "/" + s.file);
}

SoundFolder::~SoundFolder() {
    if (parent_.size() > 8) {
        std::error_code ec;
        fs::remove_all(parent_, ec);
    }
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
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (dir == dir.root_path()) return true;
    }
}

}  // namespace

bool canSwitchUser() {
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
           othersCanReach(binaryPath()) && othersCanReach(soundsDir() + "/.");
}

AsUser::AsUser(Headless& h, const std::string& user, const std::string& group, const EnvVars& extra)
    : h_(h) {
    static int serial = 0;
    dir_ = h.dir() + "/as-user" + std::to_string(++serial);
    fs::create_directories(dir_);
    // The user reaches the sound server's socket through the server's folder, and writes the
    // frame trace into a folder of its own.
    fs::permissions(h.dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir_, fs::perms::all);
    EnvVars env = h.env();
    env["GYROTONE_SOUND_DIR"] = soundsDir();
    env["GYROTONE_FRAME_TRACE"] = dir_ + "/frames";
    env["HOME"] = dir_;
    for (const auto& [k, v] : extra) {
        if (v.empty())
            env.erase(k);
        else
            env[k] = v;
    }
    proc_.spawn({"setpriv", "--reuid=" + user, "--regid=" + group, "--clear-groups", binaryPath()},
                env, dir_ + "/out", dir_ + "/err");
}

AsUser::~AsUser() { proc_.kill(); }

bool AsUser::waitForWindow(int timeoutMs) {
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    while (nowNs() < end && proc_.running()) {
        int st = 0;
        const std::string id =
            h_.run({"xdotool", "search", "--onlyvisible", "--name", "^Orbilant$"}, &st, 5000);
        std::istringstream frames(readFile(dir_ + "/frames"));
        int lines = 0;
        for (std::string line; std::getline(frames, line);) ++lines;
        if (st == 0 && !id.empty() && lines >= 3) {
            window_ = id.substr(0, id.find('\n'));
            return true;
        }
        sleepMs(100);
    }
    return false;
}

std::string AsUser::err() const { return readFile(dir_ + "/err"); }

Image AsUser::screenshot() { return screenshotOf(h_, window_, dir_ + "/shot.ppm"); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Playing

void typeKeys(Headless& h, const std::string& window, const std::vector<std::string>& keys) {
    h.run({"xdotool", "mousemove", "--window", window, "5", "5"});
    h.run({"xdotool", "windowfocus", "--sync", window});
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    h.run(argv);
}

void clickKnob(Headless& h, const std::string& window, int circle, int knob, int times) {
    double x = 0, y = 0;
    knobPosition(circle, knob, &x, &y);
    int px = 0, py = 0;
    worldToPixel(x, y, kWindowWidth, kWindowHeight, &px, &py);
    h.run({"xdotool", "mousemove", "--window", window, std::to_string(px), std::to_string(py),
           "click", "--repeat", std::to_string(times), "--delay", "40", "1"});
}

void pitchCircleOne(Headless& h, const std::string& window) {
    for (int ray = 0; ray < 6; ++ray) clickKnob(h, window, 1, ray, ray + 1);
    std::vector<std::string> keys(5, "underscore");
    keys.insert(keys.end(), kSlower, "less");
    typeKeys(h, window, keys);
}

std::vector<float> recordSequence(Headless& h, const std::string& window) {
    Recorder rec(h);
    typeKeys(h, window, {"s"});
    sleepMs(2700);
    typeKeys(h, window, {"s"});
    sleepMs(300);
    return rec.stop();
}

namespace {

// Power of hz in samples [begin, begin + length) under a Hann window, normalised so that a
// full-scale sine there gives 0.5. The window's fast-falling side lobes keep the neighbouring
// notes of the scale, a whole tone apart, from leaking into a silent ray's frequency.
double hannPower(const std::vector<float>& s, size_t begin, size_t length, double hz) {
    double re = 0.0, im = 0.0, gain = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (length - 1));
        const double phase = 2.0 * M_PI * hz * i / kRate;
        re += w * s[begin + i] * std::cos(phase);
        im += w * s[begin + i] * std::sin(phase);
        gain += w;
    }
    return 2.0 * (re * re + im * im) / (gain * gain);
}

// Root-mean-square level under the same window, so that a stretch counts as played only where
// the window weighs it.
double hannLevel(const std::vector<float>& s, size_t begin, size_t length) {
    double sum = 0.0, gain = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (length - 1));
        sum += w * s[begin + i] * s[begin + i];
        gain += w;
    }
    return std::sqrt(sum / gain);
}

}  // namespace

double notePower(const std::vector<float>& samples, int note) {
    const size_t window = static_cast<size_t>(0.1 * kRate);
    const size_t hop = static_cast<size_t>(0.025 * kRate);
    std::vector<double> powers;
    for (size_t at = 0; at + window <= samples.size(); at += hop) {
        if (hannLevel(samples, at, window) < kPlaying) continue;
        powers.push_back(hannPower(samples, at, window, noteHz(note)));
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
    return pixelsIn(img, px - 22, py - 22, px + 22, py + 22, isNearWhite);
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

double cpuSeconds(pid_t pid) { return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

std::vector<ThreadCpu> threadCpu(pid_t pid) {
    std::vector<ThreadCpu> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return threads;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = tasks + "/" + e->d_name;
        std::string name = readFile(base + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        threads.push_back(
            {static_cast<pid_t>(std::atoi(e->d_name)), name, statCpuSeconds(base + "/stat")});
    }
    closedir(dir);
    return threads;
}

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
