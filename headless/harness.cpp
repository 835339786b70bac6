// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end harness (see harness.h).
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

EnvVars currentEnv() {
    EnvVars env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    return env;
}

bool waitForPath(const std::string& path, int timeoutMs) {
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    while (nowNs() < end) {
        struct stat st = {};
        if (::stat(path.c_str(), &st) == 0) return true;
        sleepMs(20);
    }
    return false;
}

}  // namespace

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

namespace {
double perUnitOfHeight(double h) { return (h / 2.0) / (10.0 * std::tan(22.5 * M_PI / 180.0)); }
}  // namespace

double pixelsPerUnit(int h) { return perUnitOfHeight(h); }

double pixelsPerUnit(int w, int h) {
    return perUnitOfHeight(std::min(h * 1.0, w * 720.0 / 1024.0));
}

void worldToPixel(double x, double y, int w, int h, int* px, int* py) {
    const double perUnit = pixelsPerUnit(w, h);
    *px = static_cast<int>(std::lround(w / 2.0 + x * perUnit));
    *py = static_cast<int>(std::lround(h / 2.0 - y * perUnit));
}

void knobPosition(int circle, int knob, double* x, double* y) {
    const double r = 0.9 + 0.6 * (circle - 1);
    *x = r * std::cos(knob * M_PI / 3.0);
    *y = r * std::sin(knob * M_PI / 3.0);
}

std::vector<std::pair<int, int>> drawnOver(const Image& base, const Image& img, int clearOfCentre) {
    auto background = [](const uint8_t* p) { return p[0] < 30 && p[0] == p[1] && p[1] == p[2]; };
    std::vector<std::pair<int, int>> out;
    if (!base.ok() || !img.ok() || base.width != img.width || base.height != img.height) return out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (std::abs(x - img.width / 2) < clearOfCentre &&
                std::abs(y - img.height / 2) < clearOfCentre)
                continue;
            if (background(base.at(x, y)) && !background(img.at(x, y))) out.emplace_back(x, y);
        }
    return out;
}

int whiteIn(const Image& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
            const uint8_t* p = img.at(x, y);
            n += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return n;
}

int directionsFromCentre(const std::vector<std::pair<int, int>>& pixels, int w, int h) {
    std::set<int> bins;
    for (const auto& [x, y] : pixels) {
        const double dx = x - w / 2.0, dy = h / 2.0 - y;
        if (dx * dx + dy * dy < 100.0 * 100.0) continue;
        double a = std::atan2(dy, dx) * 180.0 / M_PI;
        if (a < 0) a += 180.0;
        bins.insert(static_cast<int>(a / 2.0) % 90);
    }
    return static_cast<int>(bins.size());
}

int solidPixels(const std::vector<std::pair<int, int>>& pixels) {
    const std::set<std::pair<int, int>> set(pixels.begin(), pixels.end());
    int solid = 0;
    for (const auto& [x, y] : pixels) {
        bool all = true;
        for (int dy = -3; dy <= 3 && all; ++dy)
            for (int dx = -3; dx <= 3 && all; ++dx) all = set.count({x + dx, y + dy}) != 0;
        solid += all;
    }
    return solid;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string lastLines(const std::string& text, int n) {
    // Back from the end (its own line end aside) to just after the nth line end.
    std::size_t from = text.size();
    if (from > 0 && text[from - 1] == '\n') --from;
    for (int ends = 0; from > 0; --from)
        if (text[from - 1] == '\n' && ++ends == n) break;
    std::string out;
    std::istringstream in(text.substr(from));
    for (std::string line; std::getline(in, line);) out += "  " + line + "\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Process

Process::~Process() { kill(); }

bool Process::spawn(const std::vector<std::string>& argv, const EnvVars& env,
                    const std::string& out, const std::string& err, const std::string& in) {
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    auto a = cStrings(args);
    auto e = cStrings(envStrings);
    const int rc = posix_spawnp(&pid_, a[0], &fa, &attr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    reaped_ = false;
    return true;
}

bool Process::running() {
    if (pid_ <= 0 || reaped_) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = st;
        return false;
    }
    return true;
}

int Process::wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    while (running()) {
        if (nowNs() > end) return -1;
        sleepMs(10);
    }
    return status_;
}

void Process::signal(int sig) {
    if (pid_ > 0) ::kill(-pid_, sig);
}

void Process::kill() {
    if (pid_ <= 0) return;
    if (running()) {
        signal(SIGTERM);
        if (wait(2000) == -1) {
            signal(SIGKILL);
            wait(5000);
        }
    }
    // Whatever the child left in its group goes too.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

int exitCode(int status) {
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -100 - WTERMSIG(status);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Headless display and sound server

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

std::vector<Command> defaultSetup() {
    return {
        {"pactl", "load-module", "module-null-sink", "sink_name=out", "rate=44100", "channels=2"},
        {"pactl", "load-module", "module-null-sink", "sink_name=mic", "rate=44100", "channels=2"},
        {"pactl", "set-default-sink", "out"},
        {"pactl", "set-default-source", "mic.monitor"}};
}

std::vector<SoundServer> soundServers() {
    std::vector<SoundServer> found;
    if (onPath("pulseaudio")) found.push_back(SoundServer::PulseAudio);
    if (onPath("pipewire") && onPath("wireplumber") && onPath("pipewire-pulse") &&
        onPath("dbus-run-session"))
        found.push_back(SoundServer::PipeWire);
    return found;
}

const char* serverName(SoundServer server) {
    return server == SoundServer::PipeWire ? "PipeWire" : "PulseAudio";
}

Headless::Headless(bool pulse, std::string screen) : screen_(std::move(screen)) {
    std::ofstream(dir_.file("client.conf")) << "autospawn = no\n";
    const std::vector<SoundServer> servers = soundServers();
    if (!servers.empty()) server_ = servers.front();
    setup_ = defaultSetup();
    ok_ = startX() && (!pulse || (!servers.empty() && startPulse()));
}

Headless::Headless(SoundServer server, std::vector<Command> setup)
    : server_(server), setup_(std::move(setup)) {
    std::ofstream(dir_.file("client.conf")) << "autospawn = no\n";
    ok_ = startX() && startPulse();
}

Headless::~Headless() {
    pulse_.kill();
    xvfb_.kill();
    // The folder goes with the members, after everything that wrote into it has stopped.
}

bool Headless::startX() {
    // Xvfb picks a free display itself and writes its number to the descriptor given to
    // -displayfd, so several runs can share a machine. The pipe's write end is inherited.
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const bool spawned = xvfb_.spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      screen_ + "x24", "-nolisten", "tcp", "-noreset"},
                                     currentEnv(), dir_.file("xvfb.log"), dir_.file("xvfb.err"));
    close(fds[1]);
    std::string number;
    if (spawned) {
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

bool Headless::spawnServer(const EnvVars& env) {
    const std::string log = verboseLog_ ? "--log-level=debug" : "--log-level=notice";
    if (server_ == SoundServer::PulseAudio) {
        // Only the protocol on a private socket: no sinks beyond what the set-up loads. As root
        // PulseAudio wants --system; -n with our own protocol module runs it as a plain server
        // all the same (it warns and goes on).
        std::ofstream(dir_.file("server.pa"))
            << "load-module module-native-protocol-unix socket=" << socketPath()
            << " auth-anonymous=1\n";
        return pulse_.spawn({"pulseaudio", "-n", "-F", dir_.file("server.pa"), "--daemonize=no",
                             "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                             "--log-target=file:" + dir_.file("pulse.log"), log},
                            env, dir_.file("pulse.out"), dir_.file("pulse.err"));
    }
    // WirePlumber hands Bluetooth audio between the users of a seat through logind, and stops
    // altogether when logind cannot be watched (a machine without systemd: a container, a
    // chroot). The private server has no Bluetooth to hand over.
    const std::string bluetooth = dir_.file("config/wireplumber/bluetooth.lua.d");
    ::mkdir(dir_.file("config").c_str(), 0700);
    ::mkdir(dir_.file("config/wireplumber").c_str(), 0700);
    ::mkdir(bluetooth.c_str(), 0700);
    std::ofstream(bluetooth + "/90-enable-all.lua") << "-- no Bluetooth monitor\n";
    // As a desktop session runs it: the daemon, then its session manager (which sets the
    // defaults) and the PulseAudio layer, all on one private session bus.
    const std::string script =
        "pipewire & while [ ! -e \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do sleep 0.05; done; "
        "wireplumber & pipewire-pulse & wait";
    return pulse_.spawn({"dbus-run-session", "--", "sh", "-c", script}, env, dir_.file("pulse.log"),
                        dir_.file("pulse.err"));
}

bool Headless::startPulse() {
    const std::string sock = socketPath();
    ::unlink(sock.c_str());
    // A killed PipeWire leaves its sockets and their locks behind; a new session's runtime
    // folder has none. The start waits for the socket the new daemon makes: on the old one, its
    // session manager and PulseAudio layer would start before the daemon listens, and the layer
    // would answer but refuse to make a sink.
    if (server_ == SoundServer::PipeWire)
        for (const char* left :
             {"pipewire-0", "pipewire-0.lock", "pipewire-0-manager", "pipewire-0-manager.lock"})
            ::unlink(dir_.file(left).c_str());
    EnvVars env = currentEnv();
    env["HOME"] = dir_.path();
    env["XDG_RUNTIME_DIR"] = dir_.path();
    env["XDG_CONFIG_HOME"] = dir_.file("config");
    env["XDG_STATE_HOME"] = dir_.file("state");
    env.erase("PULSE_SERVER");
    env.erase("DISPLAY");
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    if (!spawnServer(env)) return false;
    if (!waitForPath(sock, 20000)) return false;
    // PipeWire's PulseAudio layer keeps its socket in a folder of its own: traversable, like the
    // folder it is in, for tests that run the program as another user.
    if (server_ == SoundServer::PipeWire) ::chmod(dir_.file("pulse").c_str(), 0711);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        int st = 0;
        run({"pactl", "info"}, &st, 5000);
        up = st == 0;
        if (!up) sleepMs(50);
    }
    if (!up) return false;
    for (const Command& cmd : setup_) {
        int st = 0;
        run(cmd, &st);
        if (st != 0) {
            std::fprintf(stderr,
                         "harness: %s refused a set-up command: %s (status %d: %s)\n"
                         "harness: the end of the server's own messages:\n%s\n",
                         serverName(server_), cmd.size() > 2 ? cmd[2].c_str() : "", st,
                         lastErr_.c_str(), lastLines(readFile(dir_.file("pulse.err")), 15).c_str());
            return false;
        }
    }
    return true;
}

std::string Headless::socketPath() const {
    // PipeWire's layer has its place fixed under the runtime folder; PulseAudio's is ours to give.
    return dir_.path() + (server_ == SoundServer::PipeWire ? "/pulse/native" : "/pulse.sock");
}

void Headless::stopPulse() { pulse_.kill(); }

EnvVars Headless::env() const {
    EnvVars env = currentEnv();
    env["DISPLAY"] = display_;
    env["PULSE_SERVER"] = "unix:" + socketPath();
    env["PULSE_CLIENTCONFIG"] = dir_.file("client.conf");
    env["JACK_NO_START_SERVER"] = "1";
    env["XDG_RUNTIME_DIR"] = dir_.path();
    // What the program keeps of a user's session (its unsaved patterns) stays with the run's
    // own folder, not the home of whoever runs the tests.
    env["XDG_STATE_HOME"] = dir_.file("state");
    return env;
}

std::string Headless::run(const std::vector<std::string>& argv, int* status, int timeoutMs) const {
    static int serial = 0;
    const std::string out = dir_.path() + "/cmd" + std::to_string(++serial) + ".out";
    const std::string err = dir_.path() + "/cmd" + std::to_string(serial) + ".err";
    Process p;
    int st = -1;
    if (p.spawn(argv, env(), out, err)) st = p.wait(timeoutMs);
    if (status != nullptr) *status = exitCode(st);
    std::string text = readFile(out);
    lastErr_ = st == -1 ? "no end within " + std::to_string(timeoutMs) + " ms; " : "";
    lastErr_ += readFile(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return text;
}

int Headless::sourceOutputsOf(pid_t pid) const {
    // Each stream's properties name the process it belongs to.
    const std::string list = run({"pactl", "list", "source-outputs"});
    const std::string mark = "application.process.id = \"" + std::to_string(pid) + "\"";
    int n = 0;
    for (std::size_t at = list.find(mark); at != std::string::npos; at = list.find(mark, at + 1))
        ++n;
    return n;
}

int Headless::sinkInputs() const {
    const std::string list = run({"pactl", "list", "short", "sink-inputs"});
    int n = 0;
    for (char c : list) n += c == '\n';
    return n;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The program

std::string binaryPath() { return GYROTONE_BINARY; }
std::string soundsDir() { return GYROTONE_SOUNDS; }
std::string testSoundsDir() { return GYROTONE_TEST_SOUNDS; }

EnvVars programEnv(const Headless& h, const EnvVars& extra) {
    EnvVars env = h.env();
    env["GYROTONE_SOUND_DIR"] = soundsDir();
    // A home of the run's own, as every user has one: what the program keeps there (patterns,
    // takes) stays in the private folder, never in the home of whoever runs the tests.
    env["HOME"] = h.dir() + "/home";
    env.erase("XDG_CONFIG_HOME");
    for (const auto& [k, v] : extra) {
        if (v.empty())
            env.erase(k);
        else
            env[k] = v;
    }
    return env;
}

EnvVars vsyncDisplay(double hz, bool forced) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", hz);
    return {{"LD_PRELOAD", GYROTONE_VSYNC_DISPLAY},
            {"VSYNC_DISPLAY_HZ", rate},
            {"VSYNC_DISPLAY_FORCED", forced ? "1" : "0"}};
}

std::string oddCirclesPattern() {
    std::string t = "gyrotone-pattern 1\ncircles 6\nrate 20\n";
    for (int c = 1; c <= 6; ++c) t += c % 2 == 1 ? "Do - - - - -\n" : "- - - - - -\n";
    return t;
}

int knobStreams(Headless& h) {
    const std::string list = h.run({"pactl", "list", "sink-inputs"});
    int n = 0;
    for (size_t at = 0; (at = list.find(kKnobStreamApp, at)) != std::string::npos; ++at) ++n;
    return n;
}

Gyrotone::Gyrotone(Headless& h, const EnvVars& extra) : h_(h) {
    start({binaryPath()}, programEnv(h, extra));
}

Gyrotone::Gyrotone(Headless& h, const std::vector<std::string>& argv, const EnvVars& env) : h_(h) {
    start(argv, env);
}

void Gyrotone::start(const std::vector<std::string>& argv, EnvVars env) {
    static int serial = 0;
    const std::string base = h_.dir() + "/gyrotone" + std::to_string(++serial);
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    tracePath_ = base + ".frames";
    if (env.count("GYROTONE_FRAME_TRACE") != 0)
        tracePath_ = env["GYROTONE_FRAME_TRACE"];
    else
        env["GYROTONE_FRAME_TRACE"] = tracePath_;
    started_ = nowNs();
    proc_.spawn(argv, env, outPath_, errPath_);
}

Gyrotone::~Gyrotone() { proc_.kill(); }

bool Gyrotone::waitForWindow(int timeoutMs) {
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    while (nowNs() < end && proc_.running()) {
        int st = 0;
        const std::string id =
            h_.run({"xdotool", "search", "--onlyvisible", "--name", "^Orbilant$"}, &st, 5000);
        // The window is mapped before the knobs start; it counts as up once frames are drawn.
        if (st == 0 && !id.empty() && framesRun() >= 3) {
            window_ = id.substr(0, id.find('\n'));
            return true;
        }
        sleepMs(100);
    }
    return false;
}

bool Gyrotone::waitForOutput(const std::string& text, int timeoutMs) {
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    while (nowNs() < end) {
        if (out().find(text) != std::string::npos) return true;
        if (!proc_.running()) return out().find(text) != std::string::npos;
        sleepMs(50);
    }
    return false;
}

void Gyrotone::key(const std::string& keysym) {
    // Without a window manager the focus follows the pointer, so the pointer goes into the
    // window first (a corner far from any knob), then XTEST types the key.
    h_.run({"xdotool", "mousemove", "--window", window_, "5", "5"});
    h_.run({"xdotool", "windowfocus", "--sync", window_});
    h_.run({"xdotool", "key", "--delay", "30", keysym});
}

void Gyrotone::click(int x, int y, int button) {
    h_.run({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    h_.run({"xdotool", "click", std::to_string(button)});
}

void Gyrotone::pressKnob(int circle, int knob, int times) {
    double x = 0, y = 0;
    knobPosition(circle, knob, &x, &y);
    int px = 0, py = 0;
    worldToPixel(x, y, 1024, 720, &px, &py);
    for (int i = 0; i < times; ++i) click(px, py);
}

bool Gyrotone::saveScreenshot(const std::string& path) {
    // The window's own contents read back black for a GL window under Xvfb, so the shot is
    // taken of the root window and cut to the window's place on it.
    int x = 0, y = 0, w = 0, h = 0;
    const std::string shell = h_.run({"xdotool", "getwindowgeometry", "--shell", window_});
    if (std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h) != 4)
        return false;
    int st = 0;
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                             "+" + std::to_string(y);
    h_.run({"import", "-display", h_.display(), "-window", "root", "-crop", crop, "+repage",
            "-depth", "8", path},
           &st, 20000);
    return st == 0;
}

Image Gyrotone::screenshot() {
    Image img;
    const std::string path = h_.dir() + "/shot.ppm";
    if (!saveScreenshot("ppm:" + path)) return img;
    return readPpm(path);
}

Image readPpm(const std::string& path) {
    Image img;
    std::istringstream in(readFile(path));
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || img.width <= 0 || img.height <= 0) return Image{};
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
    if (!in) return Image{};
    return img;
}

std::string Gyrotone::out() const { return readFile(outPath_); }

std::vector<TracedFrame> Gyrotone::frames() const {
    std::vector<TracedFrame> frames;
    std::istringstream in(readFile(tracePath_));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        TracedFrame f;
        // A line cut short by a flush in progress is left for the next reading.
        if (fields >> f.number >> f.ns >> f.drawing >> f.dueNs) frames.push_back(f);
    }
    return frames;
}

TraceSummary summarize(const std::vector<TracedFrame>& frames, int64_t fromNs, int64_t toNs) {
    TraceSummary s;
    for (const TracedFrame& f : frames) {
        if (f.ns < fromNs || f.ns > toNs) continue;
        ++s.run;
        s.drawn += f.drawing == "whole" || f.drawing == "button";
        s.leftOut += f.drawing == "late";
        s.hidden += f.drawing == "hidden";
        s.latestNs = std::max(s.latestNs, f.ns - f.dueNs);
    }
    return s;
}

std::vector<int64_t> Gyrotone::frameTimes() const {
    std::vector<int64_t> times;
    for (const TracedFrame& f : frames()) times.push_back(f.ns);
    return times;
}

int Gyrotone::framesRun() const {
    // The trace is flushed on the first frame and once a second after.
    return static_cast<int>(frames().size());
}
std::string Gyrotone::err() const { return readFile(errPath_); }

int Gyrotone::waitExit(int timeoutMs) { return exitCode(proc_.wait(timeoutMs)); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Recorder

Recorder::Recorder(Headless& h, const std::string& source) : h_(h) {
    static int serial = 0;
    path_ = h.dir() + "/rec" + std::to_string(++serial) + ".raw";
    proc_.spawn({"parec", "--device=" + source, "--format=float32le", "--rate=44100",
                 "--channels=1", "--latency-msec=10", "--raw", path_},
                h.env(), h.dir() + "/parec.out", h.dir() + "/parec.err");
    // Recording once samples arrive: parec connects in its own time, which on a busy machine
    // can be longer than a test takes to strike its first note.
    const int64_t end = nowNs() + 10'000'000'000;
    struct stat st = {};
    while (nowNs() < end && proc_.running() && (::stat(path_.c_str(), &st) != 0 || st.st_size == 0))
        sleepMs(1);
    // What is in the file came in up to a millisecond ago, and its length back from there.
    firstSampleNs_ = nowNs() - static_cast<int64_t>(st.st_size / sizeof(float) * 1e9 / 44100);
    sleepMs(100);
}

Recorder::~Recorder() { proc_.kill(); }

std::vector<float> Recorder::stop() {
    proc_.signal(SIGINT);
    proc_.wait(5000);
    proc_.kill();
    const std::string data = readFile(path_);
    std::vector<float> samples(data.size() / sizeof(float));
    std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
    return samples;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Tone writer

ToneWriter::ToneWriter(std::string path, unsigned int rate, unsigned int channels, double amplitude)
    : path_(std::move(path)), rate_(rate), channels_(channels), amplitude_(amplitude) {
    thread_ = std::thread([this] { run(); });
}

ToneWriter::~ToneWriter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void ToneWriter::run() {
    // Blocks of whole frames that the pipe takes in one piece, written when due and only into an
    // empty pipe: PulseAudio's pipe source reads at most a pipe's atomic size at a time and
    // stops the server on a read that ends inside a frame. A reader that falls behind loses
    // blocks, as it would lose them from a card.
    const unsigned int block =
        std::max(1u, static_cast<unsigned int>(PIPE_BUF / (sizeof(float) * channels_)));
    std::vector<float> frames(std::size_t{block} * channels_);
    // Whoever reads makes the FIFO (a pipe source insists on making its own); opened for reading
    // and writing, it never waits for a reader.
    while (!stop_ && fd_ < 0) {
        struct stat st = {};
        if (::stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) sleepMs(10);
    }
    const int64_t start = nowNs();
    uint64_t done = 0;  // frames due so far, written or lost
    while (!stop_) {
        if (nowNs() < start + static_cast<int64_t>(done * 1e9 / rate_)) {
            sleepMs(1);
            continue;
        }
        for (unsigned int f = 0; f < block; ++f) {
            const float v =
                static_cast<float>(amplitude_ * std::sin(2 * M_PI * 440.0 * (done + f) / rate_));
            for (unsigned int c = 0; c < channels_; ++c)
                frames[f * channels_ + c] = c < 2 ? v : 0.0f;
        }
        int queued = 0;
        if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0) {
            const ssize_t n = ::write(fd_, frames.data(), frames.size() * sizeof(float));
            (void)n;  // at most PIPE_BUF bytes into an empty pipe: all of it, at once
        }
        done += block;
    }
}

}  // namespace e2e
