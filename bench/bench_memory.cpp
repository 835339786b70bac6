// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark's memory figures (see bench_memory.h).
#include "bench_memory.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "proc_stat.h"
#include "temp_dir.h"

namespace bench {

namespace {

// Measures how much anonymous memory repeated exports add to the running program. The run opens a
// small pattern file, takes a baseline from the process's status in /proc, then sends Ctrl+E and
// counts the reported exports until each total here is reached. The totals are cumulative and must
// ascend, since one counter runs through both rounds: 20 exports, then 80 more. A separate reader
// of smaps sums the anonymous pages of the software GL libraries.
const int kExportCounts[] = {20, 100};

// A field of /proc/PID/status in kB, or -1.
long statusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

bool softwareGlLibrary(const std::string& mapping) {
    return mapping.find("libLLVM") != std::string::npos ||
           mapping.find("swrast_dri") != std::string::npos ||
           mapping.find("libgallium") != std::string::npos;
}

int exportsDone(const e2e::Gyrotone& g) {
    const std::string out = g.out();
    int n = 0;
    for (std::size_t at = 0; (at = out.find("exported ", at)) != std::string::npos; ++at) ++n;
    return n;
}

}  // namespace

double anonMb(pid_t pid) {
    const long kb = statusKb(pid, "RssAnon");
    return kb < 0 ? 0 : kb / 1024.0;
}

double softwareGlAnonMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    bool gl = false;
    double kb = 0;
    for (std::string line; std::getline(in, line);) {
        // A mapping's header starts with its address range, at most 16 hex digits before the dash.
        // The digit test alone would also accept field lines such as "Anonymous:", since A is a
        // hex digit; having no dash there, they fall through to the branch below.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < 17)
            gl = softwareGlLibrary(line);
        else if (gl && line.rfind("Anonymous:", 0) == 0)
            kb += std::atof(line.c_str() + 10);
    }
    return kb / 1024.0;
}

void exportMemoryRun(Figures& f) {
    const TempDir folder("gyrotone-bench-exports");
    const std::string pattern = folder.file("two.gyro");
    std::ofstream(pattern) << "gyrotone-pattern 1\ncircles 6\nrate 20\nDo Re - - - -\n"
                              "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";
    e2e::Headless h;
    e2e::Gyrotone g(h, {e2e::binaryPath(), pattern}, e2e::programEnv(h));
    if (!g.waitForWindow()) return;
    e2e::sleepMs(1000);
    const double before = anonMb(g.pid());
    f["anon_exports0_mb"] = before;
    int done = 0;
    for (const int count : kExportCounts) {
        for (; done < count; ++done) {
            g.key("ctrl+e");
            // Each export is waited for, as a user sees its line before the next Ctrl+E.
            for (int i = 0; i < 300 && exportsDone(g) <= done; ++i) e2e::sleepMs(20);
        }
        e2e::sleepMs(500);
        // The wait above gives up after 300 polls of 20 ms, about 6 s, and counts the key press
        // anyway, so the total is checked again here. A shortfall leaves this figure and the later
        // ones out of f.
        if (exportsDone(g) < count) return;
        f["anon_exports" + std::to_string(count) + "_mb"] = anonMb(g.pid()) - before;
    }
    g.key("q");
    g.waitExit();
}

}  // namespace bench
