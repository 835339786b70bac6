// The live program's pattern (see pattern_session.h).
#include "app/shell/pattern_session.h"

#include "app/export/export_command.h"
#include "app/export/export_timeline.h"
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

// The save of Ctrl+S; false when it failed, which *notice then says.
bool save(Notice* notice) {
    Session& s = session();
    const Pattern p = currentPattern();
    std::string error;
    std::string path = s.path;
    const bool ok = path.empty() ? createNewPatternFile(musicFolder() + "/" + kPatternSubfolder,
                                                        formatPattern(p), &path, &error)
                                 : savePatternFile(path, p, &error);
    if (!ok) {
        *notice = {"save failed: " + error, true};
        return false;
    }
    s.path = path;
    *notice = {"saved " + path, false};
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
    if (session().path.empty() && !save(&saved)) return saved;
    const std::string out = wavPathFor(session().path);
    std::string error;
    // Beside the live output, which keeps its own render threads busy.
    if (exportPatternWav(currentPattern(), kExportDefaultPasses, out,
                         RenderCrew::helpersForThisMachine(), &error))
        return {"exported " + out, false};
    return {"export failed: " + error, true};
}
