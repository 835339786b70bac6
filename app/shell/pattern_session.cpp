// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's pattern (see pattern_session.h).
#include "app/shell/pattern_session.h"

#include <unistd.h>

#include <cerrno>

#include "app/export/export_command.h"
#include "app/export/export_timeline.h"
#include "app/files/atomic_file.h"
#include "app/files/music_folder.h"
#include "knobs/render_crew.h"
#include "knobs/sound_control_nobs.h"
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

// The save of Ctrl+S; false when it failed, which *notice then says.
bool save(Notice* notice) {
    Session& s = session();
    const Pattern p = currentPattern();
    std::string error;
    std::string path = s.path;
    const std::string newFolder = musicFolder() + "/" + kPatternSubfolder;
    bool ok = false;
    std::string how;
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
    for (std::size_t i = 0; i < p.pitch.size() && i < soundControlNobs.size(); ++i)
        p.pitch[i] = soundControlNobs[i]->pitch;
    return p;
}

void applyPattern(const Pattern& p) {
    g_numberOfCircles = p.circles;
    g_sequenceRate = p.rate;
    for (std::size_t i = 0; i < p.pitch.size() && i < soundControlNobs.size(); ++i)
        soundControlNobs[i]->pitch = p.pitch[i];
}

const std::string& patternSessionPath() { return session().path; }

Notice savePattern() {
    Notice notice;
    save(&notice);
    return notice;
}

Notice exportPattern() {
    Notice saved;
    // The export goes beside the pattern's file, so a pattern without one, or in a folder the
    // user cannot write, is saved first.
    const std::string& path = session().path;
    if ((path.empty() || folderRefusesWrites(path)) && !save(&saved)) return saved;
    const std::string out = wavPathFor(session().path);
    std::string error;
    // Beside the live output, which keeps its own render threads busy.
    if (exportPatternWav(currentPattern(), kExportDefaultPasses, out,
                         RenderCrew::helpersForThisMachine(), &error))
        return {"exported " + out, false};
    return {"export failed: " + error, true};
}
