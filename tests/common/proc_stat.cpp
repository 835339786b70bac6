// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a process from /proc (see proc_stat.h).
#include "proc_stat.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace proc {

namespace {

// A file that cannot be opened reads as an empty string, which the callers take as nothing to
// report.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pidDir(pid_t pid) { return "/proc/" + std::to_string(pid); }

// The fields of a stat line after the command name, which may itself hold spaces and brackets.
std::vector<std::string> statFields(const std::string& statPath) {
    const std::string text = readAll(statPath);
    // The last bracket ends the name: for "7 (a) b) S 1" the first would cut inside it, the last
    // leaves "S 1".
    const size_t close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream in(text.substr(close + 1));
    std::string f;
    while (in >> f) fields.push_back(f);
    return fields;
}

}  // namespace

// utime and stime, fields 14 and 15 of the stat line: the 12th and 13th after the name.
double statCpuSeconds(const std::string& statPath) {
    const std::vector<std::string> f = statFields(statPath);
    // A process or thread that has gone leaves no fields, so it counts as 0 seconds.
    if (f.size() < 13) return 0.0;
    // f[0] is field 3 of the line, so field n is f[n - 3]. With 100 ticks a second, 250 and 50
    // ticks give 3 s.
    const double ticks = std::stod(f[11]) + std::stod(f[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(pid_t pid) { return statCpuSeconds(pidDir(pid) + "/stat"); }

std::vector<ThreadCpu> threadCpu(pid_t pid) {
    std::vector<ThreadCpu> threads;
    const std::string tasks = pidDir(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return threads;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = tasks + "/" + e->d_name;
        // A thread may end after readdir lists it; it then stays in the result with an empty name
        // and 0 seconds.
        std::string name = readAll(base + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        threads.push_back(
            {static_cast<pid_t>(std::atoi(e->d_name)), name, statCpuSeconds(base + "/stat")});
    }
    closedir(dir);
    return threads;
}

std::string threadWaits(pid_t pid) {
    std::string out;
    for (const ThreadCpu& t : threadCpu(pid)) {
        // The files are read after threadCpu has listed the threads, so one that ended since shows
        // blanks here.
        const std::string base = pidDir(pid) + "/task/" + std::to_string(t.tid);
        std::string syscall = readAll(base + "/syscall");
        if (!syscall.empty() && syscall.back() == '\n') syscall.pop_back();
        out += t.name + " (" + std::to_string(t.tid) + "): " + readAll(base + "/wchan") + ", " +
               syscall + "\n";
    }
    return out;
}

long rssKb(pid_t pid) {
    std::istringstream in(readAll(pidDir(pid) + "/status"));
    // rfind from position 0 matches only at the line's start; atol skips the padding after the
    // six-character label and stops before "kB".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    // Also reached when the status has no VmRSS line, as for a zombie.
    return -1;
}

}  // namespace proc
