// SPDX-License-Identifier: GPL-3.0-or-later
// LinkHut on a terminal of its own (see link_hut.h).
#include "link_hut.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace e2e {

namespace {

// The newest output kept for the status: many status lines.
constexpr std::size_t kKeptBytes = 1 << 16;

// Strips spaces only, at both ends: " 120.00 " gives "120.00". A field of nothing but spaces gives
// "", since there is no first character to cut from.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Every early return leaves valid false, though fields read before it may already be filled in, so
// callers must check valid first. For "yes | 2 | 4 | no [stopped] | 120.00 | 3.5" it gives peers
// 2, quantum 4, tempo 120 and beats 3.5. Fields after the sixth are ignored.
LinkHutStatus parseLinkHutStatus(const std::string& line) {
    LinkHutStatus s;
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '|');) fields.push_back(trim(field));
    if (fields.size() < 6) return s;
    if (fields[0] != "yes" && fields[0] != "no") return s;
    char* end = nullptr;
    s.enabled = fields[0] == "yes";
    s.peers = static_cast<int>(std::strtol(fields[1].c_str(), &end, 10));
    // An end still at the start of the text means no digits were read, which tells a field without
    // a number from a real 0.
    if (end == fields[1].c_str()) return s;
    s.quantum = std::strtod(fields[2].c_str(), &end);
    if (end == fields[2].c_str()) return s;
    s.startStopSync = fields[3].rfind("yes", 0) == 0;
    if (fields[3].find("[playing]") != std::string::npos) {
        s.playing = true;
    } else if (fields[3].find("[stopped]") == std::string::npos) {
        return s;
    }
    s.tempo = std::strtod(fields[4].c_str(), &end);
    if (end == fields[4].c_str()) return s;
    s.beats = std::strtod(fields[5].c_str(), &end);
    if (end == fields[5].c_str()) return s;
    s.valid = true;
    s.line = line;
    return s;
}

LinkHut::LinkHut(const EnvVars& env, const std::string& log) : log_(log) {
    // envp points into these strings, so all of them must be in place before the first pointer is
    // taken: a later push_back could move them.
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid < 0) return;
    if (pid == 0) {
        char name[] = "LinkHut";
        char* argv[] = {name, nullptr};
        execvpe("LinkHut", argv, envp.data());
        // _exit, not exit: the forked child must not run the parent's exit handlers or flush its
        // copied stdio buffers.
        _exit(127);
    }
    pid_ = pid;
    reader_ = std::thread([this] { readLoop(); });
}

// The reader runs on while LinkHut quits, so its last output is still drained. It gets 100 polls
// of 20 ms, about 2 s, before SIGKILL; if no status line was ever seen, press may first wait up to
// 5 s more.
LinkHut::~LinkHut() {
    if (pid_ > 0) {
        press("q");
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!gone) sleepMs(20);
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // The reader polls and reads terminal_, so it is joined before the descriptor is closed.
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (terminal_ >= 0) close(terminal_);
}

void LinkHut::press(const std::string& keys) {
    if (terminal_ < 0) return;
    // Keys typed before LinkHut has set up its terminal are not all read: one of ten `e`s
    // typed at once with its start was lost.
    if (!shown_) shown_ = waitFor([](const LinkHutStatus&) { return true; }, 5000).valid;
    for (const char c : keys) {
        if (write(terminal_, &c, 1) != 1) return;
        sleepMs(30);  // one key at a time, as typed
    }
}

void LinkHut::readLoop() {
    std::ofstream log(log_);
    char buffer[4096];
    while (!stopping_) {
        pollfd p{terminal_, POLLIN, 0};
        // The 50 ms timeout lets the loop notice stopping_ even when nothing is printed.
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(terminal_, buffer, sizeof buffer);
        if (n <= 0) {
            sleepMs(20);
            continue;
        }
        log.write(buffer, n);
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
        // Cut only past 128 KiB, back to the newest 64 KiB, so that not every read moves the
        // buffer.
        if (output_.size() > 2 * kKeptBytes) output_.erase(0, output_.size() - kKeptBytes);
    }
}

// Searches a copy from its end backwards, so the reader is held up only while the copy is made.
LinkHutStatus LinkHut::status() const {
    std::string text = output();
    // A line is whole once the next carriage return or line feed follows it.
    const auto last = text.find_last_of("\r\n");
    if (last == std::string::npos) return {};
    text.resize(last);
    while (!text.empty()) {
        const auto from = text.find_last_of("\r\n");
        const std::string line = from == std::string::npos ? text : text.substr(from + 1);
        const LinkHutStatus s = parseLinkHutStatus(line);
        if (s.valid) return s;
        if (from == std::string::npos) break;
        // Between "\r" and "\n" this leaves an empty line, which fails to parse and is passed
        // over.
        text.resize(from);
    }
    return {};
}

std::string LinkHut::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

}  // namespace e2e
