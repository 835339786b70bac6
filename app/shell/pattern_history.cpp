// SPDX-License-Identifier: GPL-3.0-or-later
// The live pattern's history (see pattern_history.h): states are the program's Pattern, read
// with currentPattern and put back with applyPattern, so that whatever a pattern holds is
// undone with it.
#include "app/shell/pattern_history.h"

#include <cstddef>
#include <string>
#include <utility>

#include "app/files/pattern.h"
#include "app/model/focus.h"
#include "app/model/model.h"
#include "app/session/session.h"
#include "app/shell/notices.h"
#include "app/shell/pattern_session.h"
#include "state/clock.h"
#include "state/layout.h"

namespace {

History<Pattern>& history() {
    static History<Pattern> h;
    return h;
}

std::string pitchName(int pitch) {
    return pitch >= 1 && pitch <= kPitchCount ? kPitches[pitch - 1].label : "silent";
}

const char* strikeName(StrikeMode mode) {
    return mode == StrikeMode::once ? "once" : "every frame";
}

// The first knob whose pitch differs, named as the focus names it: knob k of circle c.
std::string pitchChange(const Pattern& before, const Pattern& after) {
    for (std::size_t i = 0; i < before.pitch.size(); ++i) {
        if (before.pitch[i] == after.pitch[i]) continue;
        return "knob " + std::to_string(i % 6) + " of circle " + std::to_string(i / 6 + 1) + ", " +
               pitchName(before.pitch[i]) + " to " + pitchName(after.pitch[i]);
    }
    return "pitch";
}

// The first knob whose take changed: "take on knob 2 of circle 1", or "take off ...".
std::string takeChange(const Pattern& before, const Pattern& after) {
    for (std::size_t i = 0; i < before.take.size(); ++i) {
        if (before.take[i] == after.take[i]) continue;
        return std::string(after.take[i].empty() ? "take off" : "take on") + " knob " +
               std::to_string(i % 6) + " of circle " + std::to_string(i / 6 + 1);
    }
    return "take";
}

// How the bottom line names a change: "reset of 6 circles", "tempo 171 to 163 steps a minute".
std::string describe(ChangeKind kind, const Pattern& before, const Pattern& after) {
    switch (kind) {
        case ChangeKind::pitch:
            return pitchChange(before, after);
        case ChangeKind::reset:
            return "reset of " + std::to_string(before.circles) +
                   (before.circles == 1 ? " circle" : " circles");
        case ChangeKind::circles:
            return "circles " + std::to_string(before.circles) + " to " +
                   std::to_string(after.circles);
        case ChangeKind::tempo:
            return "tempo " + std::to_string(stepsPerMinute(before.rate)) + " to " +
                   std::to_string(stepsPerMinute(after.rate)) + " steps a minute";
        case ChangeKind::strike:
            return std::string("strike ") + strikeName(before.strike) + " to " +
                   strikeName(after.strike);
        case ChangeKind::take:
            return takeChange(before, after);
    }
    return "change";
}

// Put back state, and the session's tempo by nudge where the change moved it. The focus stays
// where it is, and moves in only when its circle is no longer shown, as after `_`.
void restore(const Pattern& state, int nudge) {
    applyPattern(state);
    if (nudge != 0) sessionNudgeTempo(nudge);
    keepFocusShown(programModel());
}

}  // namespace

void changePattern(ChangeKind kind, const std::function<void()>& change) {
    Change<Pattern> c;
    c.kind = kind;
    c.before = currentPattern();
    change();
    c.after = currentPattern();
    c.what = describe(kind, c.before, c.after);
    history().record(std::move(c));
}

void keepSessionTempoChange(int bpm) {
    Change<Pattern> c;
    c.kind = ChangeKind::tempo;
    c.before = c.after = currentPattern();
    c.sessionTempoNudge = bpm;
    c.what =
        "tempo " + std::to_string(bpm < 0 ? -bpm : bpm) + " BPM " + (bpm < 0 ? "slower" : "faster");
    history().record(std::move(c));
}

void undoPatternChange() {
    const Change<Pattern>* c = history().undo();
    if (c == nullptr) {
        showMessage("nothing to undo", monotonicNow());
        return;
    }
    restore(c->before, -c->sessionTempoNudge);
    showMessage("undone: " + c->what, monotonicNow());
}

void redoPatternChange() {
    const Change<Pattern>* c = history().redo();
    if (c == nullptr) {
        showMessage("nothing to redo", monotonicNow());
        return;
    }
    restore(c->after, c->sessionTempoNudge);
    showMessage("redone: " + c->what, monotonicNow());
}

void forgetPatternChanges() { history().clear(); }
