// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's pattern (see pattern_session.h).
#include "app/shell/pattern_session.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/export/export_command.h"
#include "app/export/export_timeline.h"
#include "app/files/atomic_file.h"
#include "app/files/export_target.h"
#include "app/files/kept_patterns.h"
#include "app/files/music_folder.h"
#include "app/files/take_file.h"
#include "app/shell/pattern_history.h"
#include "app/shell/takes.h"
#include "knobs/render_crew.h"
#include "knobs/sound_control_nobs.h"
#include "state/clock.h"
#include "state/globals.h"
#include "state/report.h"

namespace {

struct Session {
    std::string path;
    bool loaded = false;
    Pattern pattern;
    Pattern saved;  // the pattern as last loaded or saved: what quitting need not keep
    // Whether the pattern's folder was missing when it was opened: a name typed wrong, or a
    // place never made. One that goes later is a disk taken out, and may come back.
    bool folderMissing = false;
};

Session& session() {
    static Session s;
    return s;
}

// Whether path's folder is missing.
bool folderMissing(const std::string& path) {
    if (::access(folderOf(path).c_str(), F_OK) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

// Why the pattern's folder cannot take its file, or "" when it can: the folder is not the
// user's to write (an example shipped with the program, a read-only disk), or it was missing
// when the pattern was opened. A save then goes to a new file of the user's own. A missing
// folder is not made, for a name typed wrong would make a tree of them.
std::string folderRefusal(const std::string& path) {
    const std::string folder = folderOf(path);
    if (::access(folder.c_str(), W_OK) == 0) return "";
    if (errno == EACCES || errno == EPERM || errno == EROFS) return folder + " cannot be written";
    if (session().folderMissing && folderMissing(path)) return folder + " does not exist";
    return "";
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

// The save of Ctrl+S; false when it failed, which *notice then says (and *why without its
// "save failed: ").
bool save(Notice* notice, std::string* why = nullptr) {
    Session& s = session();
    Pattern p = currentPattern();
    // The pattern as it plays, takes named where the knobs have them: what a later change is
    // told from, whatever names the saved file gives them.
    const Pattern live = p;
    std::string error;
    std::string path = s.path;
    const std::string newFolder = musicFolder() + "/" + kPatternSubfolder;
    bool ok = false;
    std::string how;
    const std::string refusal = path.empty() ? "" : folderRefusal(path);
    if (!bringTakes(refusal.empty() && !path.empty() ? folderOf(path) : newFolder, &p, &error)) {
        *notice = {"save failed: " + error, true};
        if (why != nullptr) *why = error;
        return false;
    }
    if (path.empty()) {
        ok = createNewPatternFile(newFolder, formatPattern(p), &path, &error);
    } else if (!refusal.empty()) {
        // The original stays as it is; the copy is the pattern's file from now on.
        ok = createNewPatternFile(newFolder, formatPattern(p), &path, &error, stemOf(s.path));
        how = " (a new file: " + refusal + ")";
        // The failure names the file the user asked to save and the folder its copy could not
        // go to, not a name of the copy's the user never had; the reason ends the line.
        if (!ok)
            error = s.path + " cannot be saved: " + refusal + ", nor can a copy be written in " +
                    newFolder + ": " + error.substr(error.rfind(": ") + 2);
    } else {
        ok = savePatternFile(path, p, &error);
    }
    if (!ok) {
        *notice = {"save failed: " + error, true};
        if (why != nullptr) *why = error;
        return false;
    }
    s.path = path;
    s.saved = live;
    *notice = {"saved " + path + how, false};
    return true;
}

// The lines the user reads of an export that ends with the program: which file it finishes,
// then, once written, the line the frame would have shown.
void sayFinishing(const std::string& out) {
    std::printf("finishing the export of %s\n", out.c_str());
    std::fflush(stdout);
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

// At exit, an export under way is finished: its file is written whole, or not at all, as ever,
// and the user is told so and then told of the file.
void finishExportAtExit() {
    ExportJob& job = exportJob();
    if (!job.worker.joinable()) return;
    sayFinishing(job.out);
    job.worker.join();
    if (job.ok) {
        std::printf("exported %s\n", job.out.c_str());
        std::fflush(stdout);
    } else {
        report("export failed: " + job.error);
    }
}

// At exit, changes not saved are kept where the user can find them again.
void keepAtExit() { keepUnsavedPattern(); }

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
    s.folderMissing = folderMissing(path);
    const PatternLoad load = loadPatternFile(path, &s.pattern, error);
    s.loaded = load == PatternLoad::loaded;
    return load != PatternLoad::failed;
}

void patternSessionApply() {
    Session& s = session();
    if (s.loaded) applyPattern(s.pattern);
    s.saved = currentPattern();
    forgetPatternChanges();
    static const bool keptAtExit = std::atexit(keepAtExit) == 0;
    (void)keptAtExit;
    const std::string refusal = s.path.empty() ? "" : folderRefusal(s.path);
    if (!refusal.empty())
        report(refusal + ": Ctrl+S saves the pattern under " + musicFolder() + "/" +
               kPatternSubfolder + "/");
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
    std::string why;
    if ((path.empty() || !folderRefusal(path).empty()) && !save(&saved, &why))
        return {"export failed: the pattern could not be saved first: " + why, true};
    const std::string out = wavPathFor(session().path);
    if (const std::string refusal = exportRefusal(out, session().path, ExportKind::wav);
        !refusal.empty())
        return {"export failed: " + refusal, true};
    startExport(currentPattern(), out);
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

bool patternUnsaved() { return currentPattern() != session().saved; }

void keepUnsavedPattern() {
    if (!patternUnsaved()) return;
    Session& s = session();
    const Pattern p = currentPattern();
    std::string path;
    std::string error;
    if (!keepPattern(keptPatternFolder(), formatPattern(p), std::time(nullptr), &path, &error)) {
        report("your unsaved pattern could not be kept: " + error);
        return;
    }
    // Kept once: a second way out (an exit after a signal's) does not keep it again.
    s.saved = p;
    report("your unsaved pattern is kept in " + path);
}
