// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's pattern (see pattern_session.h).
#include "app/shell/pattern_session.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "app/export/export_command.h"
#include "app/export/export_timeline.h"
#include "app/files/atomic_file.h"
#include "app/files/music_folder.h"
#include "app/files/take_file.h"
#include "app/shell/takes.h"
#include "knobs/render_crew.h"
#include "knobs/sound_control_nobs.h"
#include "state/clock.h"
#include "state/globals.h"

namespace {

struct Session {
    std::string path;
    bool loaded = false;
    Pattern pattern;
};

Session& session() {
    static Session s;
    return s;
}

// Whether the pattern's folder is there but is not the user's to write: an example shipped with
// the program, a read-only disk. A save then goes to a new file of the user's own.
bool folderRefusesWrites(const std::string& path) {
    if (::access(folderOf(path).c_str(), W_OK) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

// The name of path's file without its folder and its .gyro: the stem of its copy.
std::string stemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    const std::string extension = kPatternExtension;
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
        name.resize(name.size() - extension.size());
    return name;
}

// Each take in use copied into the takes folder beside a pattern file in folder, and named from
// there, so that the pattern's folder moved elsewhere still plays them; false with the reason.
bool bringTakes(const std::string& folder, Pattern* p, std::string* error) {
    for (std::string& take : p->take) {
        if (take.empty()) continue;
        std::string copy;
        if (!copyTakeFile(take, folder + "/" + kTakesSubfolder, &copy, error)) return false;
        take = std::string(kTakesSubfolder) + "/" + copy.substr(copy.rfind('/') + 1);
    }
    return true;
}

// The save of Ctrl+S; false when it failed, which *notice then says.
bool save(Notice* notice) {
    Session& s = session();
    Pattern p = currentPattern();
    std::string error;
    std::string path = s.path;
    const std::string newFolder = musicFolder() + "/" + kPatternSubfolder;
    bool ok = false;
    std::string how;
    const bool toNewFolder = path.empty() || folderRefusesWrites(path);
    if (!bringTakes(toNewFolder ? newFolder : folderOf(path), &p, &error)) {
        *notice = {"save failed: " + error, true};
        return false;
    }
    if (path.empty()) {
        ok = createNewPatternFile(newFolder, formatPattern(p), &path, &error);
    } else if (folderRefusesWrites(path)) {
        // The original stays as it is; the copy is the pattern's file from now on.
        ok = createNewPatternFile(newFolder, formatPattern(p), &path, &error, stemOf(s.path));
        how = " (a new file: " + folderOf(s.path) + " cannot be written)";
    } else {
        ok = savePatternFile(path, p, &error);
    }
    if (!ok) {
        *notice = {"save failed: " + error, true};
        return false;
    }
    s.path = path;
    *notice = {"saved " + path + how, false};
    return true;
}

// Ctrl+E's export renders on a worker: 36 synthesizers take 0.1 to 0.3 s, which the frames, and
// so the music, must not wait for. One export at a time, so that one file is never written by
// two at once; the frame collects the result and says it.
struct ExportJob {
    std::thread worker;             // joinable from the start of an export to its collection
    std::atomic<bool> done{false};  // set by the worker, release; read by the frame, acquire
    bool ok = false;                // the worker's until done, then the frame's
    std::string out;
    std::string error;
};

ExportJob& exportJob() {
    static ExportJob job;
    return job;
}

// At exit, an export under way is finished: its file is written whole, or not at all, as ever.
void finishExportAtExit() {
    ExportJob& job = exportJob();
    if (job.worker.joinable()) job.worker.join();
}

// The export yields the cores to the frames and to the live output's threads when they want
// them: a nice of 10 for the calling thread, which the render threads it starts take over.
constexpr int kExportNice = 10;

void yieldToTheMusic() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kExportNice);
}

void startExport(const Pattern& p, const std::string& out) {
    ExportJob& job = exportJob();
    static const bool joinedAtExit = std::atexit(finishExportAtExit) == 0;
    (void)joinedAtExit;
    job.out = out;
    job.error.clear();
    job.done.store(false, std::memory_order_relaxed);
    job.worker = std::thread([p, &job] {
        yieldToTheMusic();
        // Beside the live output, which keeps its own render threads busy.
        job.ok = exportPatternWav(p, kExportDefaultPasses, job.out,
                                  RenderCrew::helpersForThisMachine(), &job.error);
        job.done.store(true, std::memory_order_release);
    });
}

}  // namespace

bool patternSessionOpen(const std::string& path, std::string* error) {
    Session& s = session();
    s.path = path;
    if (path.empty()) return true;
    const PatternLoad load = loadPatternFile(path, &s.pattern, error);
    s.loaded = load == PatternLoad::loaded;
    return load != PatternLoad::failed;
}

void patternSessionApply() {
    if (session().loaded) applyPattern(session().pattern);
}

Pattern currentPattern() {
    Pattern p;
    p.circles = g_numberOfCircles;
    p.rate = g_sequenceRate;
    p.strike = g_settings.strike;
    for (std::size_t i = 0; i < p.pitch.size() && i < soundControlNobs.size(); ++i) {
        p.pitch[i] = soundControlNobs[i]->pitch;
        p.take[i] = knobTakeFile(i);
    }
    return p;
}

void applyPattern(const Pattern& p) {
    g_numberOfCircles = p.circles;
    g_sequenceRate = p.rate;
    g_settings.strike = p.strike;
    for (std::size_t i = 0; i < p.pitch.size() && i < soundControlNobs.size(); ++i) {
        soundControlNobs[i]->pitch = p.pitch[i];
        if (p.take[i] == knobTakeFile(i)) continue;
        if (p.take[i].empty())
            toggleTake(i);  // it plays a take: its ray again
        else
            giveTakeFile(i, p.take[i]);
    }
}

const std::string& patternSessionPath() { return session().path; }

Notice savePattern() {
    Notice notice;
    save(&notice);
    return notice;
}

Notice exportPattern() {
    if (exportRunning()) return {"still exporting " + exportJob().out, false};
    Notice saved;
    // The export goes beside the pattern's file, so a pattern without one, or in a folder the
    // user cannot write, is saved first.
    const std::string& path = session().path;
    if ((path.empty() || folderRefusesWrites(path)) && !save(&saved)) return saved;
    startExport(currentPattern(), wavPathFor(session().path));
    // The stroke font has no ellipsis character.
    showMessage("exporting ...", monotonicNow());
    return {};
}

Notice collectExport() {
    ExportJob& job = exportJob();
    if (!job.worker.joinable() || !job.done.load(std::memory_order_acquire)) return {};
    job.worker.join();
    if (job.ok) return {"exported " + job.out, false};
    return {"export failed: " + job.error, true};
}

bool exportRunning() { return exportJob().worker.joinable(); }
