// SPDX-License-Identifier: GPL-3.0-or-later
// The knob grid: builds the 36 knobs in grid order and runs the operations on whole circles.
#include "knobs/knob_grid.h"

#include <limits.h>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "knobs/knob_output.h"
#include "knobs/sound_control_nobs.h"
#include "state/build_facts.h"
#include "state/globals.h"  // soundControlNobs, the knobs the grid builds and the frame reads
#include "state/layout.h"
#include "state/ray_sounds.h"

namespace {

// Knobs start on at most this many threads; more would only contend for the same six files.
constexpr unsigned kMaxStartThreads = 6;

// Runs start(i) for every i of items, on a few threads of which the calling one is one, and
// returns when all are done. Without threads to spare the calling thread does them all.
template <typename F>
void inParallel(const std::vector<std::size_t>& items, F start) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t n; (n = next++) < items.size();) start(items[n]);
    };
    const unsigned threads = std::min({static_cast<unsigned>(items.size()), kMaxStartThreads,
                                       std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: those running and this one share what is left.
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

// Starts every knob with its ray's SoundFont; 36 loads one after another were most of the time
// from launch to the first frame. The first knob of each file starts here, one after another:
// it reads the file into FluidSynth's sample cache and gives the file its verdict, so a broken
// file is named once. The first of all also fills FluidSynth's shared tables, which a
// synthesizer made at the same time elsewhere would not wait for. The other knobs then only
// take their file's samples from the cache, each into a synthesizer of its own, in parallel.
// First readings stay on one thread: FluidSynth spreads each over OpenMP threads of its own,
// and it fills the cache under a lock the thread sanitizer cannot see.
void startKnobs(const std::vector<SoundControlNobs*>& knobs,
                const std::vector<std::string>& paths) {
    auto start = [&](std::size_t i) { knobs[i]->initSoundControl(paths[i].c_str()); };
    // A ray's file found nowhere is named with every place it was looked for, before its knobs
    // find it missing.
    const SoundFolders folders = soundFolders();
    // A program run from its build tree finds no sounds of its own there: the setting is the way.
    const std::string hint = folders.chosen.empty()
                                 ? "; GYROTONE_SOUND_DIR, a folder to take them from, is not set"
                                 : "";
    for (const RaySound& ray : kRaySounds) {
        const std::string path = soundPathIn(folders, ray.file);
        const bool used = std::find(paths.begin(), paths.end(), path) != paths.end();
        if (used && ::access(path.c_str(), F_OK) != 0)
            reportSoundFontMissing(path, soundPathsTried(folders, ray.file), hint);
    }
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        const auto before = paths.begin() + static_cast<std::ptrdiff_t>(i);
        if (std::find(paths.begin(), before, paths[i]) == before)
            start(i);
        else
            rest.push_back(i);
    }
    inParallel(rest, start);
}

// The shared output lives, like the knobs, until the process ends: stopping it at exit could
// block on a sound server that has gone away.
KnobOutput* output = nullptr;

void makeOutput(const std::vector<SoundControlNobs*>& knobs) {
    std::vector<fluid_synth_t*> synths;
    for (SoundControlNobs* knob : knobs) synths.push_back(knob->synth);
    output = new KnobOutput(std::move(synths));
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "";
}

// The installed sounds, found from the running binary: an install under any prefix, staged or
// moved whole, finds its own. Without /proc, the folder of the configured prefix.
std::string installedSoundFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() - 1) return kInstalledSoundsDir;
    const std::filesystem::path binary(std::string(buf.data(), static_cast<std::size_t>(n)));
    return (binary.parent_path() / kInstalledSoundsFromBinary).lexically_normal().string();
}

}  // namespace

Vector3D knobColor(int circleIndex) {
    const Rgb& c = clampedRow(kKnobColours, circleIndex);
    Vector3D v;
    v.set(c.r, c.g, c.b);
    return v;
}

const char* soundFontFile(int knobIndex) { return clampedRow(kRaySounds, knobIndex).file; }

SoundFolders soundFolders() {
    SoundFolders f;
    const char* dir = std::getenv("GYROTONE_SOUND_DIR");
    if (dir && *dir) f.chosen = dir;
    f.user = homeFolder() + "/Desktop/Sounds";
    f.installed = installedSoundFolder();
    return f;
}

std::string soundPathIn(const SoundFolders& folders, const char* file) {
    if (!folders.chosen.empty()) return folders.chosen + "/" + file;
    const std::string user = folders.user + "/" + file;
    if (::access(user.c_str(), F_OK) == 0) return user;
    const std::string installed = folders.installed + "/" + file;
    if (!folders.installed.empty() && ::access(installed.c_str(), F_OK) == 0) return installed;
    return user;
}

std::vector<std::string> soundPathsTried(const SoundFolders& folders, const char* file) {
    if (!folders.chosen.empty()) return {folders.chosen + "/" + file};
    std::vector<std::string> tried{folders.user + "/" + file};
    if (!folders.installed.empty()) tried.push_back(folders.installed + "/" + file);
    return tried;
}

std::string soundPath(const char* file) { return soundPathIn(soundFolders(), file); }

std::vector<std::unique_ptr<SoundControlNobs>> spareKnobs(int n, int c) {
    std::vector<std::unique_ptr<SoundControlNobs>> spares;
    std::vector<SoundControlNobs*> knobs;
    std::vector<std::string> paths;
    for (int i = 0; i < n * c; ++i) {
        spares.push_back(std::make_unique<SoundControlNobs>());
        knobs.push_back(spares.back().get());
        paths.push_back(soundPath(soundFontFile(i % n)));
    }
    startKnobs(knobs, paths);
    return spares;
}

KnobGrid::KnobGrid(std::vector<SoundControlNobs*>& order) : order_(order) {}

KnobGrid::KnobGrid() : order_(ownOrder_) {}

KnobGrid::~KnobGrid() { clear(); }

void KnobGrid::clear() {
    order_.clear();
    owned_.clear();
    perCircle_ = 0;
}

void KnobGrid::build(int n, int c, GridAudio audio) {
    perCircle_ = static_cast<std::size_t>(n);
    float radius = kFirstRingRadius;
    // One running angle for the whole grid, never set back: circle c starts at (c - 1) turns,
    // which keeps knob k of every circle on the same ray.
    float angle = 0.0f;
    std::vector<SoundControlNobs*> knobs;
    std::vector<std::string> paths;
    for (int i = 0; i < c; ++i) {
        const Vector3D color = knobColor(i);
        for (int k = 0; k < n; ++k) {
            const double r = radius;
            const double a = angle;
            const float x = static_cast<float>(r * std::cos(a));
            const float y = static_cast<float>(r * std::sin(a));

            owned_.push_back(std::make_unique<SoundControlNobs>());
            SoundControlNobs* knob = owned_.back().get();
            knob->position.set(x, y, 0.0f);
            knob->color.set(color.x, color.y, color.z);
            knob->ray = k;
            knobs.push_back(knob);
            paths.push_back(soundPath(soundFontFile(k)));

            angle = static_cast<float>(angle + kTwoPi / n);
        }
        radius = static_cast<float>(radius + kRingRadiusStep);
    }
    startKnobs(knobs, paths);
    order_.insert(order_.end(), knobs.begin(), knobs.end());
    if (audio == GridAudio::offline) return;
    makeOutput(order_);
    if (audio == GridAudio::live) output->open();
}

// Runs f on knob k of circle (1-based), if the grid holds that knob.
template <typename F>
void KnobGrid::forKnobOfCircle(int circle, std::size_t k, F f) {
    const std::size_t i = static_cast<std::size_t>(circle - 1) * perCircle_ + k;
    if (i < order_.size()) f(*order_[i]);
}

std::size_t KnobGrid::shown(int circles) const {
    return std::min(static_cast<std::size_t>(std::max(circles, 0)) * perCircle_, order_.size());
}

void KnobGrid::shine(int circle, float alpha, float radius) {
    for (std::size_t k = 0; k < perCircle_; ++k) {
        forKnobOfCircle(circle, k, [&](SoundControlNobs& knob) {
            knob.alpha = alpha;
            knob.radius = radius;
        });
    }
}

void KnobGrid::playCircle(int circle, int circles, NoteListener* notes) {
    // The sequence wraps from its last shown circle back to circle 1.
    const int previous = circle > 1 ? circle - 1 : circles;
    for (std::size_t k = 0; k < perCircle_; ++k) {
        forKnobOfCircle(previous, k, [&](SoundControlNobs& knob) { knob.playOff(notes); });
        forKnobOfCircle(circle, k, [&](SoundControlNobs& knob) { knob.play(notes); });
    }
}

void KnobGrid::releaseFrom(std::size_t first, NoteListener* notes) {
    for (std::size_t i = first; i < order_.size(); ++i) order_[i]->playOff(notes);
}

void KnobGrid::allOff(int circles, NoteListener* notes) {
    for (std::size_t i = 0; i < shown(circles); ++i) order_[i]->playOff(notes);
}

void KnobGrid::reset(int circles) {
    for (std::size_t i = 0; i < shown(circles); ++i) order_[i]->reset();
}

int KnobGrid::activeVoices() const {
    int voices = 0;
    for (const SoundControlNobs* knob : order_)
        if (knob->synth) voices += fluid_synth_get_active_voice_count(knob->synth);
    return voices;
}

KnobGrid& programGrid() {
    // Never destroyed: see knob_grid.h.
    static KnobGrid* const grid = new KnobGrid(soundControlNobs);
    return *grid;
}

void soundcontrolFunc(int n, int c) { soundcontrolFunc(n, c, GridAudio::live); }

void soundcontrolFunc(int n, int c, GridAudio audio) { programGrid().build(n, c, audio); }

KnobOutput* gridOutput() { return output; }

void soundControlShineFunc(int circle, float alpha, float radius) {
    programGrid().shine(circle, alpha, radius);
}

void soundPlayInCircle(int circle, int circles) {
    programGrid().playCircle(circle, circles, nullptr);
}

std::size_t shownKnobs(int circles) { return programGrid().shown(circles); }

void allSoundOff(int circles) { programGrid().allOff(circles, nullptr); }

int soundActiveVoices() { return programGrid().activeVoices(); }

void soundControlReset(int circles) { programGrid().reset(circles); }

// The threads that share the heap hardly allocate while the music plays: the output's threads
// never do, and the frame loop and the GL's threads allocate little, so one lock costs nothing
// the frames would feel.
void keepOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
