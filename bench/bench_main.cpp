// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark: the program and one plain fluidsynth command-line synthesizer, side by side on
// the same private sound server, each figure the median of several runs with its min and max.
// Usage: gyrotone-bench RUNS OUT.md   (bench/run builds a release binary and calls this)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "audio_measures.h"
#include "bench_memory.h"
#include "clock_bench.h"
#include "harness.h"
#include "jack_fixture.h"
#include "link_hut.h"
#include "private_network.h"
#include "proc_stat.h"
#include "state/ray_sounds.h"
#include "step_timing.h"
#include "take_bench.h"
#include "temp_dir.h"

namespace {

using bench::StepTiming;
using bench::stepTiming;
using e2e::Gyrotone;
using e2e::Headless;

constexpr int kCpuSeconds = 20;
// What the server's debug log says when the plain fluidsynth's stream ran dry (the program's:
// e2e::kKnobStreamUnderrun), and how that stream shows on the server.
const char* const kReferenceUnderrun = "Implicit underrun of 'FluidSynth";
const char* const kReferenceStream = "application.name = \"FluidSynth\"";

// ---------------------------------------------------------------------------------------------
// [SECTION] Reading a process from /proc

// CPU seconds of a process, and of those of its threads that are Mesa's software rasterizer (the
// GL of the headless display: on a desktop the GPU does that work).
// Also the main thread's, which runs the frames (and, with no threads of llvmpipe's own, their
// rasterizing).
void processCpu(pid_t pid, double* all, double* gl, double* main) {
    *all = proc::cpuSeconds(pid);
    *gl = 0;
    *main = 0;
    for (const proc::ThreadCpu& t : proc::threadCpu(pid)) {
        if (t.name.rfind("llvmpipe", 0) == 0) *gl += t.seconds;
        if (t.tid == pid) *main = t.seconds;
    }
}

double rssMb(pid_t pid) {
    const long kb = proc::rssKb(pid);
    return kb < 0 ? 0 : kb / 1024.0;
}

// Resident memory of the headless display's software GL libraries (Mesa's llvmpipe with its
// LLVM): on a desktop these are not loaded, or are a GPU driver's instead.
double softwareGlRssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    bool gl = false;
    double kb = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < 17) {
            gl = line.find("libLLVM") != std::string::npos ||
                 line.find("swrast_dri") != std::string::npos ||
                 line.find("libgallium") != std::string::npos;
        } else if (gl && line.rfind("Rss:", 0) == 0) {
            kb += std::atof(line.c_str() + 4);
        }
    }
    return kb / 1024.0;
}

using Figures = std::map<std::string, double>;

struct Cpu {
    double program = 0;  // cores, all threads
    double gl = 0;       // of which the software rasterizer's threads
    double main = 0;     // of which the main thread
    double server = 0;
};

Cpu measureCpu(pid_t program, pid_t server, int seconds) {
    double a0, g0, m0, a1, g1, m1;
    processCpu(program, &a0, &g0, &m0);
    const double s0 = proc::cpuSeconds(server);
    const int64_t t0 = e2e::nowNs();
    e2e::sleepMs(seconds * 1000);
    processCpu(program, &a1, &g1, &m1);
    const double s1 = proc::cpuSeconds(server);
    const double wall = (e2e::nowNs() - t0) / 1e9;
    return {(a1 - a0) / wall, (g1 - g0) / wall, (m1 - m0) / wall, (s1 - s0) / wall};
}

// The frames the program ran over a span, from its frame trace, by what each showed: per second.
struct FrameRates {
    double whole = 0;   // drawn and swapped whole
    double button = 0;  // only the record button's square drawn
    double skipped = 0;
};

FrameRates frameRates(const Gyrotone& g, int64_t fromNs, int64_t toNs) {
    FrameRates r;
    for (const e2e::TracedFrame& f : g.frames()) {
        if (f.ns < fromNs || f.ns > toNs) continue;
        if (f.drawing == "whole") r.whole += 1;
        if (f.drawing == "button") r.button += 1;
        if (f.drawing == "skipped") r.skipped += 1;
    }
    const double seconds = (toNs - fromNs) / 1e9;
    return {r.whole / seconds, r.button / seconds, r.skipped / seconds};
}

// CPU and frames of one state: every thread of the program (its software GL among them), that
// GL on its own, the server, and the frames the trace shows for the same span.
void measureState(Figures& f, const std::string& state, Gyrotone& g, pid_t server) {
    const int64_t from = e2e::nowNs();
    const Cpu cpu = measureCpu(g.pid(), server, kCpuSeconds);
    const int64_t to = e2e::nowNs();
    f["cpu_" + state + "_prog"] = cpu.program;
    f["cpu_" + state + "_gl"] = cpu.gl;
    f["cpu_" + state + "_main"] = cpu.main;
    f["cpu_" + state + "_server"] = cpu.server;
    // The trace is flushed once a second.
    e2e::sleepMs(1100);
    const FrameRates r = frameRates(g, from, to);
    f["fps_" + state + "_whole"] = r.whole;
    f["fps_" + state + "_button"] = r.button;
    f["fps_" + state + "_skipped"] = r.skipped;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Driving the program

void pitchAll(Gyrotone& g) {
    for (int c = 1; c <= 6; ++c)
        for (int k = 0; k < 6; ++k) g.pressKnob(c, k, 1 + (c + k) % 7);
}

void setRate(Gyrotone& g, int rate) {
    for (int r = 20; r > rate; --r) g.key("greater");
    for (int r = 20; r < rate; ++r) g.key("less");
}

int countIn(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The server's buffer and sink latency of the stream whose properties hold name, in ms.
double streamLatencyOnceMs(Headless& h, const std::string& name) {
    const std::string list = h.run({"pactl", "list", "sink-inputs"});
    double best = 0;
    for (size_t at = 0; (at = list.find("Sink Input #", at)) != std::string::npos; ++at) {
        const size_t end = list.find("Sink Input #", at + 1);
        const std::string block =
            list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (block.find(name) == std::string::npos) continue;
        double buffer = 0, sink = 0;
        const size_t b = block.find("Buffer Latency: ");
        const size_t k = block.find("Sink Latency: ");
        if (b != std::string::npos) buffer = std::atof(block.c_str() + b + 16) / 1000.0;
        if (k != std::string::npos) sink = std::atof(block.c_str() + k + 14) / 1000.0;
        best = std::max(best, buffer + sink);
    }
    return best;
}

// The latency moves within a period as the buffer drains and fills: the mean of ten readings
// over two seconds.
double streamLatencyMs(Headless& h, const std::string& name) {
    constexpr int kReadings = 10;
    double sum = 0;
    for (int i = 0; i < kReadings; ++i) {
        sum += streamLatencyOnceMs(h, name);
        e2e::sleepMs(200);
    }
    return sum / kReadings;
}

// The step figures of one rate; none when no onset was found, so the table says n/a, not zero.
void storeSteps(Figures& f, int rate, const StepTiming& t) {
    if (t.steps == 0) return;
    const std::string r = std::to_string(rate);
    f["step" + r + "_mean_ms"] = t.meanMs;
    f["step" + r + "_sd_ms"] = t.sdMs;
    f["step" + r + "_worst_ms"] = t.worstMs;
    f["step" + r + "_steps"] = t.steps;
}

// The first note after a rest, at the default tempo, the slowest whose first note sounds in the
// frame of "s" itself, and the fastest: how much later it starts than the notes after it (which
// start at their frame's time plus the output latency), from the span to the next note. Idle
// for seven seconds first, so that the output rests and the server's sink suspends (a desktop's
// PulseAudio loads module-suspend-on-idle; WirePlumber suspends by itself).
const int kFirstOnsetRates[] = {20, 7, 2};

void restRun(const std::string& toneDir, Figures& f) {
    const e2e::SoundServer server = e2e::soundServers().front();
    std::vector<e2e::Command> setup = {
        {"pactl", "load-module", "module-null-sink", "sink_name=out", "rate=44100", "channels=2"},
        {"pactl", "load-module", "module-null-sink", "sink_name=mic", "rate=44100", "channels=2"},
        {"pactl", "set-default-sink", "out"},
        {"pactl", "set-default-source", "mic.monitor"}};
    if (server == e2e::SoundServer::PulseAudio)
        setup.push_back({"pactl", "load-module", "module-suspend-on-idle"});
    Headless h(server, setup);
    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", toneDir}});
    if (!g.waitForWindow()) return;
    for (int c : {1, 3, 5}) g.pressKnob(c, 0, 1);
    int rate = 20;
    for (const int want : kFirstOnsetRates) {
        for (; rate > want; --rate) g.key("greater");
        e2e::sleepMs(7000);
        e2e::Recorder rec(h);
        g.key("s");
        const double step = (want + 1) / 60.0;
        e2e::sleepMs(static_cast<int>((4 * step + 0.3) * 1000));  // the first beat, two notes
        g.key("s");
        const std::vector<double> on = measure::onsetsFromSilence(rec.stop(), e2e::kRate);
        if (on.size() < 2) continue;
        f["first_onset" + std::to_string(want) + "_ms"] = (2 * step - (on[1] - on[0])) * 1000;
    }
    g.key("q");
    g.waitExit();
}

// The program started on a server with its debug log on (for the underruns), as the states of
// programRun are measured.
void startForStates(Headless& h) {
    h.setVerboseServerLog(true);
    h.stopPulse();
    h.startPulse();
}

// The idle state alone, measured as programRun measures it (BENCH_ONLY_IDLE).
Figures idleRun() {
    Figures f;
    Headless h;
    startForStates(h);
    Gyrotone g(h);
    if (!g.waitForWindow()) return f;
    e2e::sleepMs(1000);
    measureState(f, "idle", g, h.pulsePid());
    g.key("q");
    g.waitExit();
    return f;
}

Figures programRun(const std::string& toneDir) {
    Figures f;
    {
        // Start-up on a server at its usual log level: a debug log slows the server's answers.
        Headless h;
        Gyrotone g(h);
        if (!g.waitForWindow()) return f;
        const auto frames = g.frameTimes();
        f["startup_s"] = (frames.front() - g.startedNs()) / 1e9;
        g.key("q");
        g.waitExit();
    }
    {
        Headless h;
        startForStates(h);
        Gyrotone g(h);
        if (!g.waitForWindow()) return f;
        e2e::sleepMs(1000);
        f["rss_start_mb"] = rssMb(g.pid());
        f["rss_gl_mb"] = softwareGlRssMb(g.pid());
        f["anon_start_mb"] = bench::anonMb(g.pid());
        f["anon_gl_mb"] = bench::softwareGlAnonMb(g.pid());
        measureState(f, "idle", g, h.pulsePid());
        pitchAll(g);
        g.key("s");
        const int64_t playStart = e2e::nowNs();
        measureState(f, "play", g, h.pulsePid());
        f["latency_ms"] = streamLatencyMs(h, e2e::kKnobStreamApp);
        e2e::sleepMs(static_cast<int>(60000 - (e2e::nowNs() - playStart) / 1000000));
        f["rss_60s_mb"] = rssMb(g.pid());
        f["anon_60s_mb"] = bench::anonMb(g.pid());
        // Pacing over the playing minute, from the frame trace.
        const auto times = g.frameTimes();
        std::vector<double> dt;
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i - 1] >= playStart) dt.push_back((times[i] - times[i - 1]) / 1e6);
        double sum = 0, var = 0;
        for (double d : dt) sum += d;
        const double mean = dt.empty() ? 0 : sum / dt.size();
        for (double d : dt) var += (d - mean) * (d - mean);
        f["frame_mean_ms"] = mean;
        f["frame_sd_ms"] = dt.empty() ? 0 : std::sqrt(var / dt.size());
        g.key("s");
        h.run({"pactl", "load-module", "module-sine", "sink=mic", "frequency=440"});
        g.key("r");
        measureState(f, "rec", g, h.pulsePid());
        g.key("r");
        g.key("a");
        measureState(f, "radar", g, h.pulsePid());
        g.key("a");
        const std::string err = g.err();
        f["dropped_warnings"] =
            countIn(err, "Ringbuffer full") + countIn(err, "Failed to allocate");
        // Counted before the quit: a stream torn down at the end runs dry once as it goes.
        f["underruns"] = countIn(e2e::readFile(h.dir() + "/pulse.log"), e2e::kKnobStreamUnderrun);
        g.key("q");
        g.waitExit();
    }
    restRun(toneDir, f);
    for (int rate : {20, 2}) {
        Headless h;
        Gyrotone g(h, {{"GYROTONE_SOUND_DIR", toneDir}});
        if (!g.waitForWindow()) return f;
        for (int c : {1, 3, 5}) g.pressKnob(c, 0, 1);
        setRate(g, rate);
        const int steps = 64;
        e2e::Recorder rec(h);
        g.key("s");
        e2e::sleepMs(static_cast<int>((steps + 2) * (rate + 1) * 1000 / 60.0));
        g.key("s");
        const StepTiming t = stepTiming(measure::onsetsFromSilence(rec.stop(), e2e::kRate), rate);
        storeSteps(f, rate, t);
        g.key("q");
        g.waitExit();
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Pattern files and the export

// The default tempo and circles with all 36 knobs pitched, as the playing state above has them.
std::string allPitchedPattern() {
    const char* const names[] = {"Do", "Re", "Me", "Fa", "So", "La", "Ti"};
    std::string t = "gyrotone-pattern 1\ncircles 6\nrate 20\n";
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 6; ++k) t += std::string(names[(c + k) % 7]) + (k < 5 ? " " : "\n");
    return t;
}

// Wall time of a command run to its end, in seconds; negative when it failed.
double timedRun(const std::vector<std::string>& argv, const e2e::EnvVars& env,
                const std::string& dir) {
    e2e::Process p;
    const int64_t t0 = e2e::nowNs();
    if (!p.spawn(argv, env, dir + "/timed.out", dir + "/timed.err")) return -1;
    const int code = e2e::exitCode(p.wait(300000));
    const double s = (e2e::nowNs() - t0) / 1e9;
    return code == 0 ? s : -1;
}

// The export of two passes against real time, the program's own and fluidsynth -F rendering the
// same notes from the program's MIDI export with the General MIDI SoundFont the sounds are cut
// from; and start-up with that pattern file, against the start-up without one above.
void exportRun(Figures& prog, Figures& ref) {
    const TempDir folder("gyrotone-bench-export");
    const std::string& dir = folder.path();
    const std::string pattern = dir + "/all.gyro";
    std::ofstream(pattern) << allPitchedPattern();
    const e2e::EnvVars env = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", dir}, {"GYROTONE_SOUND_DIR", e2e::soundsDir()}};
    // Two passes of six 21-frame steps, and 2 s of release.
    const double audio = (2 * 6 * 21 + 120) / 60.0;
    const double wav =
        timedRun({e2e::binaryPath(), "--export-wav", dir + "/all.wav", pattern}, env, dir);
    if (wav > 0) prog["export_x_realtime"] = audio / wav;
    timedRun({e2e::binaryPath(), "--export-midi", dir + "/all.mid", pattern}, env, dir);
    const double fluid = timedRun({"fluidsynth", "-ni", "-q", "-r", "44100", "-F",
                                   dir + "/fluid.wav", GYROTONE_GM_SOUNDFONT, dir + "/all.mid"},
                                  env, dir);
    if (fluid > 0) ref["export_x_realtime"] = audio / fluid;
    {
        Headless h;
        Gyrotone g(h, {e2e::binaryPath(), pattern}, [&] {
            e2e::EnvVars e = h.env();
            e["GYROTONE_SOUND_DIR"] = e2e::soundsDir();
            return e;
        }());
        if (g.waitForWindow()) {
            prog["startup_pattern_s"] = (g.frameTimes().front() - g.startedNs()) / 1e9;
            g.key("q");
            g.waitExit();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The reference: one plain fluidsynth, fed the sequencer's notes from its shell

class Reference {
  public:
    Reference(Headless& h, const std::vector<std::string>& fonts) {
        pidFile_ = h.dir() + "/fluidsynth.pid";
        std::string cmd =
            "echo \\$\\$ > '" + pidFile_ + "'; exec fluidsynth -q -a pulseaudio -r 44100 -g 0.2";
        for (const auto& f : fonts) cmd += " '" + f + "'";
        cmd += " > '" + h.dir() + "/fluidsynth.out' 2>&1";
        std::string env;
        for (const auto& [k, v] : h.env())
            if (k == "PULSE_SERVER" || k == "XDG_RUNTIME_DIR" || k == "PULSE_CLIENTCONFIG")
                env += k + "='" + v + "' ";
        started_ = e2e::nowNs();
        pipe_ = popen(("env " + env + "sh -c \"" + cmd + "\"").c_str(), "w");
        for (int i = 0; i < 100 && pid_ <= 0; ++i) {
            e2e::sleepMs(50);
            std::ifstream in(pidFile_);
            in >> pid_;
        }
        // Each ray's SoundFont on the channel of its knob index.
        for (size_t k = 0; k < fonts.size(); ++k)
            send("select " + std::to_string(k) + " " + std::to_string(k + 1) + " 0 0");
    }
    ~Reference() {
        if (pipe_) {
            send("quit");
            pclose(pipe_);
        }
    }
    void send(const std::string& line) {
        if (!pipe_) return;
        std::fputs((line + "\n").c_str(), pipe_);
        std::fflush(pipe_);
    }
    pid_t pid() const { return pid_; }
    int64_t started() const { return started_; }

  private:
    FILE* pipe_ = nullptr;
    std::string pidFile_;
    pid_t pid_ = -1;
    int64_t started_ = 0;
};

// The sequencer's notes at 60 frames a second for seconds: in each step's beat window every
// knob of the circle strikes, the previous circle releases. notesOf(c) gives (channel, note).
void playSequence(Reference& ref, int rate, int circles, double seconds,
                  const std::function<std::vector<std::pair<int, int>>(int)>& notesOf) {
    const int64_t period = 1000000000 / 60;
    int64_t due = e2e::nowNs();
    int count = 0, circle = 1;
    const int frames = static_cast<int>(seconds * 60);
    for (int frame = 0; frame < frames; ++frame) {
        due += period;
        timespec ts{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (count < rate && count > rate - 8) {
            const int previous = circle > 1 ? circle - 1 : circles;
            for (auto [ch, n] : notesOf(previous))
                ref.send("noteoff " + std::to_string(ch) + " " + std::to_string(n));
            for (auto [ch, n] : notesOf(circle))
                ref.send("noteon " + std::to_string(ch) + " " + std::to_string(n) + " 90");
        }
        if (++count > rate) {
            count = 0;
            if (++circle > circles) circle = 1;
        }
    }
    for (int c = 1; c <= circles; ++c)
        for (auto [ch, n] : notesOf(c))
            ref.send("noteoff " + std::to_string(ch) + " " + std::to_string(n));
}

const int kScale[] = {0, 60, 62, 64, 65, 67, 69, 71};

Figures referenceRun(const std::vector<std::string>& fonts,
                     const std::vector<std::string>& toneFonts) {
    Figures f;
    {
        Headless h;
        h.setVerboseServerLog(true);
        h.stopPulse();
        h.startPulse();
        Reference ref(h, fonts);
        // Started once its stream is on the server.
        for (int i = 0; i < 400 && h.sinkInputs() == 0; ++i) e2e::sleepMs(10);
        f["startup_s"] = (e2e::nowNs() - ref.started()) / 1e9;
        e2e::sleepMs(1000);
        f["rss_start_mb"] = rssMb(ref.pid());
        const Cpu idle = measureCpu(ref.pid(), h.pulsePid(), kCpuSeconds);
        f["cpu_idle_prog"] = idle.program;
        f["cpu_idle_server"] = idle.server;
        f["latency_ms"] = streamLatencyMs(h, kReferenceStream);
        // The same notes as the program's playing state: every knob pitched.
        double t0 = e2e::nowNs() / 1e9;
        const pid_t server = h.pulsePid();
        const double a0 = proc::cpuSeconds(ref.pid());
        const double s0 = proc::cpuSeconds(server);
        playSequence(ref, 20, 6, kCpuSeconds, [](int c) {
            std::vector<std::pair<int, int>> notes;
            for (int k = 0; k < 6; ++k) notes.push_back({k, kScale[1 + (c + k) % 7]});
            return notes;
        });
        const double a1 = proc::cpuSeconds(ref.pid());
        const double wall = e2e::nowNs() / 1e9 - t0;
        f["cpu_play_prog"] = (a1 - a0) / wall;
        f["cpu_play_server"] = (proc::cpuSeconds(server) - s0) / wall;
        f["rss_60s_mb"] = rssMb(ref.pid());
        f["underruns"] = countIn(e2e::readFile(h.dir() + "/pulse.log"), kReferenceUnderrun);
    }
    for (int rate : {20, 2}) {
        Headless h;
        Reference ref(h, toneFonts);
        for (int i = 0; i < 400 && h.sinkInputs() == 0; ++i) e2e::sleepMs(10);
        e2e::sleepMs(300);
        e2e::Recorder rec(h);
        const int steps = 64;
        playSequence(ref, rate, 6, (steps + 2) * (rate + 1) / 60.0, [](int c) {
            return c % 2 == 1 ? std::vector<std::pair<int, int>>{{0, 60}}
                              : std::vector<std::pair<int, int>>{};
        });
        const auto samples = rec.stop();
        const auto on = measure::onsetsFromSilence(samples, e2e::kRate);
        std::fprintf(stderr, "  fluidsynth rate %d: %zu samples recorded, %zu onsets\n", rate,
                     samples.size(), on.size());
        const StepTiming t = stepTiming(on, rate);
        storeSteps(f, rate, t);
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] JACK: the program's CPU with --audio jack against the default output, and the MIDI
// notes' timing read by a JACK client on the server's frame clock

// Standard deviation, in ms, of event times (s) against the ideal grid t0 + i * stepS, t0 the
// mean offset; and the largest deviation.
void gridJitter(const std::vector<double>& t, double stepS, double* sdMs, double* worstMs) {
    std::vector<double> off;
    for (size_t i = 0; i < t.size(); ++i) off.push_back(t[i] - static_cast<double>(i) * stepS);
    double mean = 0;
    for (double o : off) mean += o;
    mean /= static_cast<double>(off.size());
    double var = 0, worst = 0;
    for (double o : off) {
        var += (o - mean) * (o - mean);
        worst = std::max(worst, std::abs(o - mean));
    }
    *sdMs = std::sqrt(var / static_cast<double>(off.size())) * 1000;
    *worstMs = worst * 1000;
}

Figures jackRun(const std::string& toneDir) {
    Figures f;
    {
        Headless h;
        e2e::JackServer jack(h.dir());
        if (!jack.ok()) return f;
        // The default output first, then JACK, on the same display and server, all knobs playing.
        {
            Gyrotone g(h, {e2e::binaryPath()}, e2e::programEnv(h));
            if (!g.waitForWindow()) return f;
            e2e::sleepMs(1000);
            pitchAll(g);
            g.key("s");
            const Cpu play = measureCpu(g.pid(), h.pulsePid(), kCpuSeconds);
            f["jack_default_prog"] = play.program - play.gl;
            f["jack_default_server"] = play.server;
            g.key("q");
            g.waitExit();
        }
        Gyrotone g(h, {e2e::binaryPath(), "--audio", "jack"},
                   e2e::programEnv(h, {{"JACK_DEFAULT_SERVER", jack.name()}}));
        if (!g.waitForWindow()) return f;
        e2e::sleepMs(1000);
        pitchAll(g);
        g.key("s");
        const Cpu play = measureCpu(g.pid(), jack.pid(), kCpuSeconds);
        f["jack_play_prog"] = play.program - play.gl;
        f["jack_play_server"] = play.server;
        g.key("q");
        g.waitExit();
    }
    for (int rate : {20, 2}) {
        Headless h;
        e2e::JackServer jack(h.dir());
        if (!jack.ok()) return f;
        Gyrotone g(h, {e2e::binaryPath(), "--audio", "jack", "--midi-out"},
                   e2e::programEnv(
                       h, {{"JACK_DEFAULT_SERVER", jack.name()}, {"GYROTONE_SOUND_DIR", toneDir}}));
        if (!g.waitForWindow()) return f;
        e2e::JackTap tap(jack.name(), 1);
        if (!tap.ok() || !tap.waitForPort("Gyrotone:midi_out", 10000) ||
            !tap.connect("", "", "Gyrotone:midi_out"))
            return f;
        // A note every step: knob 0 of every circle.
        for (int c = 1; c <= 6; ++c) g.pressKnob(c, 0, 1);
        setRate(g, rate);
        const int steps = 64;
        tap.record();
        g.key("s");
        e2e::sleepMs(static_cast<int>((steps + 2) * (rate + 1) * 1000 / 60.0));
        g.key("s");
        e2e::sleepMs(300);
        tap.stop();
        std::vector<double> notes, pulses;
        for (const e2e::MidiIn& e : tap.midi()) {
            const double t = static_cast<double>(e.frame) / tap.rate();
            if (e.size == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0) notes.push_back(t);
            if (e.size == 1 && e.bytes[0] == 0xf8) pulses.push_back(t);
        }
        const std::string r = std::to_string(rate);
        if (notes.size() >= 2) {
            double sd = 0, worst = 0;
            gridJitter(notes, (rate + 1) / 60.0, &sd, &worst);
            f["jack_notes" + r + "_sd_ms"] = sd;
            f["jack_notes" + r + "_worst_ms"] = worst;
            f["jack_notes" + r + "_count"] = static_cast<double>(notes.size());
        }
        if (pulses.size() >= 2) {
            const double ideal = (rate + 1) / 60.0 / 6;
            const double mean = (pulses.back() - pulses.front()) / (pulses.size() - 1);
            f["jack_clock" + r + "_error_pct"] = (mean - ideal) / ideal * 100;
            double sd = 0, worst = 0;
            gridJitter(pulses, ideal, &sd, &worst);
            f["jack_clock" + r + "_sd_ms"] = sd;
        }
        g.key("q");
        g.waitExit();
    }
    return f;
}

// How many times jackd's log says a client missed its period: not finished when the period
// ended, or finished after it.
int xrunsOf(const std::string& log, const std::string& client) {
    return countIn(log, "client = " + client + " was not finished") +
           countIn(log, "client " + client + " finished after");
}

// Short periods, 64 and 128 frames at 48 kHz: a minute with every one of the 36 knobs pitched at
// the fastest rate. The periods the program missed, against those of a client beside it that
// does nothing (the machine's own share), and the JACK renderer's busy share of real time: its
// headroom is the rest.
void lowPeriodRuns(Figures& f) {
    for (const int period : {64, 128}) {
        Headless h;
        e2e::JackServer jack(h.dir(), e2e::JackServer::kRate, period);
        if (!jack.ok()) return;
        const std::string file = h.dir() + "/every-knob.gyro";
        std::ofstream(file) << "gyrotone-pattern 1\ncircles 6\nrate 2\n"
                            << "Do Re Me Fa So La\nRe Me Fa So La Ti\nMe Fa So La Ti Do\n"
                            << "Fa So La Ti Do Re\nSo La Ti Do Re Me\nLa Ti Do Re Me Fa\n";
        Gyrotone g(h, {e2e::binaryPath(), "--audio", "jack", file},
                   e2e::programEnv(h, {{"JACK_DEFAULT_SERVER", jack.name()}}));
        if (!g.waitForWindow()) return;
        e2e::JackTap idle(jack.name(), 1);
        if (!idle.ok() || !idle.waitForPort("gyrotone-tap:in_L", 5000)) return;
        const std::string log = h.dir() + "/jackd-" + jack.name() + ".log";
        const std::size_t logBefore = e2e::readFile(log).size();
        g.key("s");
        e2e::sleepMs(2000);
        auto rendererSeconds = [&] {
            for (const proc::ThreadCpu& t : proc::threadCpu(g.pid()))
                if (t.name == "knob-render") return t.seconds;
            return 0.0;
        };
        const double r0 = rendererSeconds();
        const int64_t t0 = e2e::nowNs();
        e2e::sleepMs(60000);
        const double busy =
            (rendererSeconds() - r0) / (static_cast<double>(e2e::nowNs() - t0) / 1e9);
        const std::string said = e2e::readFile(log).substr(logBefore);
        const std::string p = std::to_string(period);
        f["jack_p" + p + "_xruns_prog"] = xrunsOf(said, "Gyrotone");
        f["jack_p" + p + "_xruns_idle"] = xrunsOf(said, "gyrotone-tap");
        f["jack_p" + p + "_render_busy"] = busy * 100;
        f["jack_p" + p + "_short"] = countIn(g.err(), "not rendered in time");
        g.key("q");
        g.waitExit();
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Playing in a session

// A pattern with Do on circle 1 of four shown: a note on every beat of the session.
const char* const kOnTheBeat =
    "gyrotone-pattern 1\ncircles 4\nrate 20\n"
    "Do - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";

// Mean, standard deviation and largest magnitude of offsets (seconds), as milliseconds.
void storeOffsets(Figures& f, const std::string& key, const std::vector<double>& off) {
    if (off.empty()) return;
    double mean = 0, worst = 0;
    for (const double o : off) {
        mean += o;
        worst = std::max(worst, std::fabs(o));
    }
    mean /= static_cast<double>(off.size());
    double var = 0;
    for (const double o : off) var += (o - mean) * (o - mean);
    f[key + "_mean_ms"] = mean * 1000;
    f[key + "_sd_ms"] = std::sqrt(var / static_cast<double>(off.size())) * 1000;
    f[key + "_worst_ms"] = worst * 1000;
    f[key + "_count"] = static_cast<double>(off.size());
}

// A minute at 120 BPM on a private jackd: the program's onsets against LinkHut's clicks with
// --sync link, and against the pulses of a MIDI clock with --sync midi (from the third beat).
Figures sessionRun(const std::string& toneDir, int seconds) {
    Figures f;
    Headless h;
    e2e::JackServer jack(h.dir());
    if (!jack.ok()) return f;
    const std::string file = h.dir() + "/beat.gyro";
    std::ofstream(file) << kOnTheBeat;
    e2e::EnvVars extra = jack.env();
    extra["GYROTONE_SOUND_DIR"] = toneDir;
    const double rate = e2e::JackServer::kRate;
    {
        e2e::LinkHut hut(e2e::programEnv(h, jack.env()), h.dir() + "/linkhut.log");
        hut.press("as");
        Gyrotone g(h, {e2e::binaryPath(), "--sync", "link", "--audio", "jack", file},
                   e2e::programEnv(h, extra));
        if (!g.waitForWindow() || !g.waitForOutput("(Link, 1 peer)", 10000)) return f;
        e2e::JackTap tap(jack.name(), seconds + 5);
        if (!tap.connect("LinkHut:out_1", "Gyrotone:out_L", "")) return f;
        tap.record();
        hut.press(" ");
        e2e::sleepMs(seconds * 1000 + 1250);  // stopped between two beats
        hut.press(" ");
        e2e::sleepMs(500);
        tap.stop();
        const std::vector<double> clicks = e2e::firstSounds(tap.left(), rate);
        std::vector<double> notes;
        for (const double t : e2e::firstSounds(tap.right(), rate))
            if (!clicks.empty() && t > clicks.front() + 1.0) notes.push_back(t);
        storeOffsets(f, "link", e2e::offsetsFromNearest(notes, clicks));
        g.key("q");
        g.waitExit();
    }
    {
        Gyrotone g(h, {e2e::binaryPath(), "--sync", "midi", "--audio", "jack", file},
                   e2e::programEnv(h, extra));
        if (!g.waitForWindow()) return f;
        e2e::JackClockSender clock(jack.name());
        e2e::JackTap tap(jack.name(), seconds + 5);
        if (!clock.ok() || !tap.waitForPort("Gyrotone:midi_in", 10000) ||
            !clock.connect("Gyrotone:midi_in") ||
            !tap.connect("", "Gyrotone:out_L", "gyrotone-clock:midi_out"))
            return f;
        std::vector<e2e::MidiOut> script{{0, 1, {0xfa, 0, 0}}};
        const int64_t end = e2e::JackClockSender::clockRun(script, 48, rate, 120.0, seconds * 2.0);
        script.push_back({end, 1, {0xfc, 0, 0}});
        tap.record();
        e2e::sleepMs(200);
        clock.play(script);
        for (int waited = 0; !clock.done() && waited < (seconds + 10) * 1000; waited += 100)
            e2e::sleepMs(100);
        e2e::sleepMs(500);
        tap.stop();
        std::vector<double> beats;  // every 24th pulse from the third beat, in seconds
        int pulse = 0;
        for (const e2e::MidiIn& m : tap.midi()) {
            if (m.size != 1 || m.bytes[0] != 0xf8) continue;
            if (pulse % 24 == 0 && pulse >= 48)
                beats.push_back(static_cast<double>(m.frame - tap.firstFrame()) / rate);
            ++pulse;
        }
        // The beat foretold for the Stop's moment is let go at its onset: not a step played.
        std::vector<double> notes;
        for (const double t : e2e::firstSounds(tap.right(), rate))
            if (!beats.empty() && t > beats.front() - 0.05 && t < beats.back() + 0.05)
                notes.push_back(t);
        storeOffsets(f, "midi", e2e::offsetsFromNearest(notes, beats));
        g.key("q");
        g.waitExit();
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The table

struct Stat {
    double median = 0, min = 0, max = 0;
    bool ok = false;
};

Stat stat(const std::vector<Figures>& runs, const std::string& key) {
    std::vector<double> v;
    for (const auto& r : runs) {
        auto it = r.find(key);
        if (it != r.end()) v.push_back(it->second);
    }
    Stat s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.min = v.front();
    s.max = v.back();
    s.ok = true;
    return s;
}

std::string cell(const Stat& s, int digits) {
    if (!s.ok) return "n/a";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f (%.*f–%.*f)", digits, s.median, digits, s.min, digits,
                  s.max);
    return buf;
}

struct Row {
    const char* label;
    std::vector<std::string> keys;  // summed
    int digits;
    const char* target;
};

// The JACK figures: the program's own runs only.
std::string jackTable(const std::vector<Figures>& runs) {
    const Row rows[] = {
        {"CPU playing, default output: program (cores)", {"jack_default_prog"}, 3, ""},
        {"CPU playing, default output: PulseAudio (cores)", {"jack_default_server"}, 3, ""},
        {"CPU playing, --audio jack: program (cores)", {"jack_play_prog"}, 3, ""},
        {"CPU playing, --audio jack: jackd (cores)", {"jack_play_server"}, 3, ""},
        {"periods missed in a minute at 64 frames, every knob at rate 2: program",
         {"jack_p64_xruns_prog"},
         0,
         "0"},
        {"... a client beside it that does nothing", {"jack_p64_xruns_idle"}, 0, ""},
        {"... JACK renderer busy (% of real time; headroom is the rest)",
         {"jack_p64_render_busy"},
         1,
         ""},
        {"... frames the renderer did not have in time (reports)", {"jack_p64_short"}, 0, "0"},
        {"periods missed in a minute at 128 frames, every knob at rate 2: program",
         {"jack_p128_xruns_prog"},
         0,
         "0"},
        {"... a client beside it that does nothing", {"jack_p128_xruns_idle"}, 0, ""},
        {"... JACK renderer busy (% of real time; headroom is the rest)",
         {"jack_p128_render_busy"},
         1,
         ""},
        {"... frames the renderer did not have in time (reports)", {"jack_p128_short"}, 0, "0"},
        {"MIDI note-on times against the ideal steps at rate 20: standard deviation (ms)",
         {"jack_notes20_sd_ms"},
         3,
         "≤ 0.1"},
        {"... largest deviation at rate 20 (ms)", {"jack_notes20_worst_ms"}, 3, ""},
        {"MIDI note-on times at rate 2: standard deviation (ms)",
         {"jack_notes2_sd_ms"},
         3,
         "≤ 0.1"},
        {"... largest deviation at rate 2 (ms)", {"jack_notes2_worst_ms"}, 3, ""},
        {"note-ons measured at rate 20", {"jack_notes20_count"}, 0, "≥ 60"},
        {"MIDI clock mean period against the tempo at rate 20 (%)",
         {"jack_clock20_error_pct"},
         4,
         "within 0.1"},
        {"MIDI clock pulse times against the ideal at rate 20: standard deviation (ms)",
         {"jack_clock20_sd_ms"},
         3,
         ""},
        {"MIDI clock mean period against the tempo at rate 2 (%)",
         {"jack_clock2_error_pct"},
         4,
         "within 0.1"},
    };
    std::ostringstream table;
    table << "| figure | gyrotone | target |\n|---|---|---|\n";
    for (const Row& r : rows)
        table << "| " << r.label << " | " << cell(stat(runs, r.keys[0]), r.digits) << " | "
              << r.target << " |\n";
    return table.str();
}

// The session figures: onsets against their references over a minute at 120 BPM.
std::string sessionTable(const std::vector<Figures>& runs) {
    const Row rows[] = {
        {"--sync link: onset after LinkHut's click, mean (ms)", {"link_mean_ms"}, 3, "within ±1"},
        {"... standard deviation (ms)", {"link_sd_ms"}, 3, ""},
        {"... largest offset (ms)", {"link_worst_ms"}, 3, "≤ 3"},
        {"... onsets measured", {"link_count"}, 0, "≥ 110"},
        {"--sync midi: onset after its pulse from the third beat, mean (ms)",
         {"midi_mean_ms"},
         3,
         "within ±1"},
        {"... standard deviation (ms)", {"midi_sd_ms"}, 3, ""},
        {"... largest offset (ms)", {"midi_worst_ms"}, 3, "≤ 3"},
        {"... onsets measured", {"midi_count"}, 0, "≥ 110"},
    };
    std::ostringstream table;
    table << "| figure | gyrotone | target |\n|---|---|---|\n";
    for (const Row& r : rows)
        table << "| " << r.label << " | " << cell(stat(runs, r.keys[0]), r.digits) << " | "
              << r.target << " |\n";
    return table.str();
}

}  // namespace

int main(int argc, char** argv) {
    // LinkHut and the program find each other by multicast: in a network of the benchmark's
    // own, before any thread starts, they meet no other peer of the machine.
    const std::string network = e2e::enterPrivateNetwork();
    if (!network.empty())
        std::fprintf(stderr, "gyrotone-bench: no private network: %s\n", network.c_str());
    // A reference that ends early must not take the benchmark with it.
    signal(SIGPIPE, SIG_IGN);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string outPath = argc > 2 ? argv[2] : "";
    const std::string sounds = e2e::soundsDir(), tones = e2e::testSoundsDir();
    std::vector<std::string> fonts, toneFonts;
    for (const RaySound& ray : kRaySounds) {
        fonts.push_back(sounds + "/" + ray.file);
        toneFonts.push_back(tones + "/" + ray.file);
    }
    std::vector<Figures> prog, ref, jack;
    const bool onlyReference = std::getenv("BENCH_ONLY_REFERENCE") != nullptr;
    const bool onlyExport = std::getenv("BENCH_ONLY_EXPORT") != nullptr;
    // BENCH_ONLY_JACK=1: the JACK figures alone (their table only); BENCH_ONLY_SESSION=1 the
    // session's.
    const bool onlyJack = std::getenv("BENCH_ONLY_JACK") != nullptr;
    // BENCH_ONLY_MEMORY=1: the Ctrl+E memory alone; BENCH_ONLY_IDLE=1 the idle rows alone.
    const bool onlyMemory = std::getenv("BENCH_ONLY_MEMORY") != nullptr;
    const bool onlyIdle = std::getenv("BENCH_ONLY_IDLE") != nullptr;
    // BENCH_ONLY_CLOCK=1: the rows of a display that waits for vertical sync and of Ctrl+E
    // while playing alone.
    const bool onlyClock = std::getenv("BENCH_ONLY_CLOCK") != nullptr;
    const bool onlySession = std::getenv("BENCH_ONLY_SESSION") != nullptr;
    // BENCH_ONLY_TAKE=1: the take rows alone.
    const bool onlyTake = std::getenv("BENCH_ONLY_TAKE") != nullptr;
    std::vector<Figures> session;
    if (onlySession) {
        for (int i = 0; i < runs; ++i) {
            std::fprintf(stderr, "run %d of %d: gyrotone in a session\n", i + 1, runs);
            session.push_back(sessionRun(tones, 60));
        }
        const std::string t = sessionTable(session);
        std::printf("%s", t.c_str());
        if (!outPath.empty()) std::ofstream(outPath) << t;
        return 0;
    }
    for (int i = 0; i < runs; ++i) {
        if (onlyIdle) {
            std::fprintf(stderr, "run %d of %d: gyrotone idle\n", i + 1, runs);
            prog.push_back(idleRun());
            continue;
        }
        if (onlyTake) {
            std::fprintf(stderr, "run %d of %d: a take\n", i + 1, runs);
            prog.emplace_back();
            bench::takeRun(tones, prog.back());
            continue;
        }
        if (onlyClock) {
            std::fprintf(stderr, "run %d of %d: gyrotone's clock\n", i + 1, runs);
            prog.emplace_back();
            bench::clockRun(tones, prog.back());
            continue;
        }
        if (onlyMemory) {
            prog.emplace_back();
            ref.emplace_back();
        } else if (!onlyJack) {
            std::fprintf(stderr, "run %d of %d: gyrotone\n", i + 1, runs);
            prog.push_back(onlyReference || onlyExport ? Figures{} : programRun(tones));
            if (!onlyReference && !onlyExport) {
                bench::clockRun(tones, prog.back());
                bench::takeRun(tones, prog.back());
            }
            std::fprintf(stderr, "run %d of %d: fluidsynth\n", i + 1, runs);
            ref.push_back(onlyExport ? Figures{} : referenceRun(fonts, toneFonts));
            std::fprintf(stderr, "run %d of %d: the export\n", i + 1, runs);
            exportRun(prog.back(), ref.back());
        }
        if (!onlyJack && !onlyReference && !onlyExport) {
            std::fprintf(stderr, "run %d of %d: Ctrl+E\n", i + 1, runs);
            bench::exportMemoryRun(prog.back());
        }
        if (!onlyReference && !onlyExport && !onlyMemory) {
            std::fprintf(stderr, "run %d of %d: gyrotone on JACK\n", i + 1, runs);
            jack.push_back(jackRun(tones));
            std::fprintf(stderr, "run %d of %d: gyrotone on short JACK periods\n", i + 1, runs);
            lowPeriodRuns(jack.back());
            if (!onlyJack) {
                std::fprintf(stderr, "run %d of %d: gyrotone in a session\n", i + 1, runs);
                session.push_back(sessionRun(tones, 60));
            }
        }
    }
    if (onlyJack) {
        const std::string t = jackTable(jack);
        std::printf("%s", t.c_str());
        if (!outPath.empty()) std::ofstream(outPath) << t;
        return 0;
    }
    // Derived sums per run.
    for (auto* set : {&prog, &ref})
        for (auto& f : *set)
            for (const char* st : {"idle", "play", "rec", "radar"}) {
                const std::string p = std::string("cpu_") + st + "_prog",
                                  s = std::string("cpu_") + st + "_server";
                if (f.count(p) && f.count(s)) f[std::string("cpu_") + st + "_sum"] = f[p] + f[s];
            }
    const Row rows[] = {
        {"start-up to first frame (s)", {"startup_s"}, 3, "≤ 0.5"},
        {"start-up to first frame with a pattern file (s)",
         {"startup_pattern_s"},
         3,
         "no slower than without"},
        {"WAV export, two passes, 36 knobs (times real time)", {"export_x_realtime"}, 1, "≥ 50"},
        {"CPU idle: program incl. software GL (cores)", {"cpu_idle_prog"}, 3, ""},
        {"CPU idle: of which software GL of the headless display, its own threads (cores)",
         {"cpu_idle_gl"},
         3,
         ""},
        {"CPU idle: of which the main thread (cores)", {"cpu_idle_main"}, 3, ""},
        {"CPU idle: sound server (cores)", {"cpu_idle_server"}, 3, ""},
        {"CPU idle: program incl. software GL + server (cores)", {"cpu_idle_sum"}, 3, "≤ 0.05"},
        {"frames idle: drawn whole per second", {"fps_idle_whole"}, 1, "0"},
        {"frames idle: record button's square alone per second", {"fps_idle_button"}, 1, ""},
        {"frames idle: skipped per second", {"fps_idle_skipped"}, 1, ""},
        {"CPU playing: program incl. software GL (cores)", {"cpu_play_prog"}, 3, ""},
        {"CPU playing: of which software GL (cores)", {"cpu_play_gl"}, 3, ""},
        {"CPU playing: sound server (cores)", {"cpu_play_server"}, 3, ""},
        {"CPU playing: program incl. software GL + server (cores)", {"cpu_play_sum"}, 3, "≤ 0.5"},
        {"frames playing: drawn whole per second", {"fps_play_whole"}, 1, ""},
        {"frames playing: record button's square alone per second", {"fps_play_button"}, 1, ""},
        {"CPU record mode: program incl. software GL + server (cores)", {"cpu_rec_sum"}, 3, ""},
        {"frames record mode: drawn whole per second", {"fps_rec_whole"}, 1, "60, every frame"},
        {"CPU radar sweep: program incl. software GL + server (cores)", {"cpu_radar_sum"}, 3, ""},
        {"frames radar sweep: drawn whole per second", {"fps_radar_whole"}, 1, "60, every frame"},
        {"resident memory after start-up (MB)", {"rss_start_mb"}, 1, "≤ 120"},
        {"resident memory after 60 s playing (MB)", {"rss_60s_mb"}, 1, "≤ 120, flat"},
        {"of which software GL libraries of the headless display (MB)", {"rss_gl_mb"}, 1, ""},
        {"anonymous resident memory after start-up, all six sounds (MB)",
         {"anon_start_mb"},
         1,
         "≤ 40"},
        {"anonymous resident memory after 60 s playing (MB)", {"anon_60s_mb"}, 1, "≤ 40, flat"},
        {"of which relocated pages of the software GL's libraries (MB)", {"anon_gl_mb"}, 1, ""},
        {"anonymous memory of the window before Ctrl+E, two knobs pitched (MB)",
         {"anon_exports0_mb"},
         1,
         ""},
        {"anonymous memory after 20 Ctrl+E exports, over that (MB)",
         {"anon_exports20_mb"},
         1,
         "within 5"},
        {"anonymous memory after 100 Ctrl+E exports, over that (MB)",
         {"anon_exports100_mb"},
         1,
         "within 5, flat"},
        {"frame interval mean (ms)", {"frame_mean_ms"}, 3, "16.667"},
        {"frame interval standard deviation (ms)", {"frame_sd_ms"}, 3, ""},
        {"step period at rate 20 (ms, ideal 350)", {"step20_mean_ms"}, 2, "within 0.2 %"},
        {"step standard deviation at rate 20 (ms)", {"step20_sd_ms"}, 2, "≤ 1.5"},
        {"largest step deviation at rate 20 (ms)", {"step20_worst_ms"}, 2, "≤ 3"},
        {"step period at rate 2 (ms, ideal 50)", {"step2_mean_ms"}, 2, "within 0.2 %"},
        {"step standard deviation at rate 2 (ms)", {"step2_sd_ms"}, 2, "≤ 1.5"},
        {"largest step deviation at rate 2 (ms)", {"step2_worst_ms"}, 2, "≤ 3"},
        {"steps measured per rate", {"step20_steps"}, 0, "≥ 60"},
        {"step period, 50 Hz display forcing vertical sync, sweep on (ms, ideal 350)",
         {"vsync50_mean_ms"},
         2,
         "within 0.2 %"},
        {"... standard deviation (ms)", {"vsync50_sd_ms"}, 2, "≤ 0.6"},
        {"... largest step deviation (ms)", {"vsync50_worst_ms"}, 2, "≤ 2"},
        {"... frames drawn per second", {"vsync50_fps_drawn"}, 1, ""},
        {"... frames per second that began late and left out their drawing",
         {"vsync50_fps_left_out"},
         1,
         ""},
        {"... how late the latest frame began (ms)", {"vsync50_latest_ms"}, 1, ""},
        {"step period, 59.94 Hz display, sweep on (ms, ideal 350)",
         {"vsync5994_mean_ms"},
         2,
         "within 0.2 %"},
        {"... standard deviation (ms)", {"vsync5994_sd_ms"}, 2, "≤ 0.6"},
        {"... largest step deviation (ms)", {"vsync5994_worst_ms"}, 2, "≤ 2"},
        {"... frames drawn per second", {"vsync5994_fps_drawn"}, 1, ""},
        {"... how late the latest frame began (ms)", {"vsync5994_latest_ms"}, 1, ""},
        {"step period, Ctrl+E every 2.1 s while playing (ms, ideal 350)",
         {"export_play_mean_ms"},
         2,
         "within 0.2 %"},
        {"... standard deviation (ms)", {"export_play_sd_ms"}, 2, "≤ 0.6"},
        {"... largest step deviation (ms)", {"export_play_worst_ms"}, 2, "≤ 2"},
        {"... exports written", {"export_play_exports"}, 0, ""},
        {"first onset after a rest at rate 20, beyond its frame + latency (ms)",
         {"first_onset20_ms"},
         1,
         "within ±5"},
        {"first onset after a rest at rate 7, beyond its frame + latency (ms)",
         {"first_onset7_ms"},
         1,
         "within ±5"},
        {"first onset after a rest at rate 2, beyond its frame + latency (ms)",
         {"first_onset2_ms"},
         1,
         "within ±5"},
        {"a 20 s take: the key ending record mode sent to its file written (ms)",
         {"take_write_ms"},
         1,
         ""},
        {"... a right click sent to the knob playing it (ms)",
         {"take_give_ms"},
         1,
         "within a step"},
        {"... how late the latest frame began meanwhile (ms)", {"take_latest_ms"}, 2, "≤ 2"},
        {"... the same over as long a stretch of plain idle frames (ms)",
         {"take_plain_latest_ms"},
         2,
         ""},
        {"... anonymous memory with the take in use, over that before record mode (MB)",
         {"take_memory_mb"},
         1,
         ""},
        {"... one xdotool command's own time, within both times above (ms)",
         {"take_xdotool_ms"},
         1,
         ""},
        {"output latency on the server (ms)", {"latency_ms"}, 1, "≤ 25"},
        {"underruns of the synthesizer's stream (server log)", {"underruns"}, 0, "0"},
        {"FluidSynth warnings of dropped events or voices", {"dropped_warnings"}, 0, "0"},
    };
    std::ostringstream table;
    table << "| figure | gyrotone | plain fluidsynth | ratio | target |\n|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        const Stat p = stat(prog, r.keys[0]), f = stat(ref, r.keys[0]);
        if ((onlyIdle || onlyTake) && !p.ok) continue;
        std::string ratio = "";
        if (p.ok && f.ok && std::abs(f.median) > 1e-9) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", p.median / f.median);
            ratio = buf;
        }
        table << "| " << r.label << " | " << cell(p, r.digits) << " | " << cell(f, r.digits)
              << " | " << ratio << " | " << r.target << " |\n";
    }
    if (!jack.empty())
        table << "\nOn JACK (a private `jackd -d dummy`, 48 kHz, 256 frames):\n\n"
              << jackTable(jack);
    if (!session.empty())
        table << "\nIn a session on that server, a minute at 120 BPM (onsets to the sample, the "
                 "first sample above a fiftieth of the peak):\n\n"
              << sessionTable(session);
    std::printf("%s", table.str().c_str());
    if (!outPath.empty()) std::ofstream(outPath) << table.str();
    return 0;
}
