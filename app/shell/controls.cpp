// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard and mouse controls: tables of keys by modifier state, and the pointer's way back
// through the camera to the knob it was pressed on.
#include "app/shell/controls.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/files/pattern.h"
#include "app/model/focus.h"
#include "app/session/session.h"
#include "app/shell/notices.h"
#include "app/shell/pattern_history.h"
#include "app/shell/pattern_session.h"
#include "app/shell/takes.h"
#include "app/view/camera.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/clock.h"
#include "state/globals.h"
#include "state/layout.h"

namespace {

constexpr float kNobHalfSide = 0.255f;    // a little wider than the drawn disc of 0.25
constexpr float kRecordHalfSide = 0.25f;  // the record button at the origin
// Ctrl with a letter reaches the keyboard callback as the letter's control code.
constexpr unsigned char kCtrlE = 5;
constexpr unsigned char kCtrlS = 19;
constexpr unsigned char kCtrlY = 25;
constexpr unsigned char kCtrlZ = 26;
constexpr unsigned char kEscape = 27;
// The keys X gives these codes: Return, BackSpace and Delete.
constexpr unsigned char kReturn = 13;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kDelete = 127;

// [SECTION] Key actions

// The new value on the bottom line: a key's effect is seen even where it is not heard yet.
void sayCircles() { showMessage("circles: " + std::to_string(g_numberOfCircles), monotonicNow()); }

void sayTempo() {
    showMessage("tempo: " + std::to_string(stepsPerMinute(g_sequenceRate)) + " steps a minute",
                monotonicNow());
}

// Each change of the pattern goes through changePattern, which keeps it for Ctrl+Z.
void moreCircles() {
    changePattern(ChangeKind::circles, [] {
        g_numberOfCircles = g_numberOfCircles + 1;
        if (g_numberOfCircles > kMaxCircles) g_numberOfCircles = kMaxCircles;
    });
    sayCircles();
}

// The sequence always needs a current circle, and the circle before circle 1 is the last one
// shown, so one circle is as few as there can be. The focus stays on a shown knob.
void fewerCircles() {
    changePattern(ChangeKind::circles, [] {
        if (g_numberOfCircles > 1) g_numberOfCircles = g_numberOfCircles - 1;
    });
    keepFocusShown(programModel());
    sayCircles();
}

// In a session the tempo is the session's, and the pattern's own rate stays as it is; a tempo
// the session took is kept for Ctrl+Z all the same.
void nudgeSessionTempo(int bpm) {
    bool moved = false;
    showMessage(sessionNudgeTempo(bpm, &moved), monotonicNow());
    if (moved) keepSessionTempoChange(bpm);
}

void slower() {
    if (sessionActive()) {
        nudgeSessionTempo(-1);
        return;
    }
    changePattern(ChangeKind::tempo, [] { g_sequenceRate = g_sequenceRate + 1; });
    sayTempo();
}

void faster() {
    if (sessionActive()) {
        nudgeSessionTempo(+1);
        return;
    }
    changePattern(ChangeKind::tempo, [] {
        g_sequenceRate = g_sequenceRate - 1;
        if (g_sequenceRate < kPatternFastestRate) g_sequenceRate = kPatternFastestRate;
    });
    sayTempo();
}

void toggleRadar() { g_radarStatus = !g_radarStatus; }

void toggleStrike() {
    changePattern(ChangeKind::strike, [] {
        const bool once = g_settings.strike == StrikeMode::once;
        g_settings.strike = once ? StrikeMode::everyFrame : StrikeMode::once;
    });
    const bool once = g_settings.strike == StrikeMode::once;
    showMessage(once ? "strike: once" : "strike: every frame", monotonicNow());
}

// [SECTION] Focus keys

void focusNextRay() { moveFocus(programModel(), FocusMove::nextRay); }
void focusPreviousRay() { moveFocus(programModel(), FocusMove::previousRay); }
void focusOutward() { moveFocus(programModel(), FocusMove::outward); }
void focusInward() { moveFocus(programModel(), FocusMove::inward); }

// As a left click on the knob does; nothing while no knob is focused.
void stepFocusedKnob() {
    changePattern(ChangeKind::pitch, [] {
        if (SoundControlNobs* knob = focusedKnob(programModel())) knob->clicked();
    });
}

// As a right click on the knob does; nothing while no knob is focused.
void takeOnFocusedKnob() {
    const int focused = focusedIndex(programModel());
    if (focused < 0) return;
    changePattern(ChangeKind::take, [focused] { toggleTake(static_cast<std::size_t>(focused)); });
}

void silenceFocusedKnob() {
    changePattern(ChangeKind::pitch, [] {
        if (SoundControlNobs* knob = focusedKnob(programModel())) knob->reset();
    });
}

// Esc takes away what lies on top: the help card when it is up, else the focus ring.
void escape() {
    if (helpCardShown())
        hideHelpCard();
    else
        hideFocus(programModel());
}

void resetShownCircles() {
    changePattern(ChangeKind::reset, [] { soundControlReset(g_numberOfCircles); });
}
void toggleRecord() { g_recordStatus = !g_recordStatus; }
// In a session `s` starts and stops the session where the source allows it.
void toggleSequence() {
    if (sessionActive()) {
        const std::string said = sessionStartStop();
        if (!said.empty()) showMessage(said, monotonicNow());
        return;
    }
    g_sequenceStatus = !g_sequenceStatus;
}

// Nothing is stopped or freed: the process exit releases the stream and the knobs.
void quit() { std::exit(0); }

void savePatternKey() { tellUser(savePattern()); }
// A started export says nothing yet: the frame that collects it does.
void exportPatternKey() {
    if (const Notice n = exportPattern(); !n.line.empty()) tellUser(n);
}

// [SECTION] Key tables

// Each key carries its line of help: the help card and --help are made from these tables. Keys
// that share a line (Left with Right) carry it on the first of them and nullptr on the others.
struct KeyBinding {
    int key;
    void (*action)();
    const char* help;
};

struct KeyTable {
    const KeyBinding* first;
    std::size_t size;
    bool anyCase;  // a letter matches in either case, so that Caps Lock changes nothing
};

template <std::size_t N>
constexpr KeyTable tableOf(const KeyBinding (&keys)[N], bool anyCase = false) {
    return {keys, N, anyCase};
}

const char* const kMouseHelp = "Click on each circle button to choose pitch";
const char* const kRightClickHelp =
    "Right click on a knob - play the latest take, or its ray again";

// Letters match in either case, as Caps Lock gives them: with Shift alone the shifted table is
// in force instead. Ctrl with a letter gives its control code, which only the pattern keys
// match. The lines of the keys the banner names are the banner's own, its misspelling mended.
const KeyBinding kLetterKeys[] = {
    {'q', quit, "'q' - quit Gyrotone"},
    {'s', toggleSequence, "'s' - start/stop sequencer"},
    {'r', toggleRecord, "'r' - record your sound to play along with sequencer"},
    {'a', toggleRadar, "'a' - show/hide the radar sweep"},
    {'i', resetShownCircles, "'i' - reset the knobs of the shown circles to silence"},
    {'o', toggleStrike, "'o' - strike each knob once a step, or on every frame of its beat"},
    {'t', takeOnFocusedKnob, "'t' - the focused knob plays the latest take, or its ray again"},
    {kCtrlS, savePatternKey, "Ctrl+S - save the pattern"},
    {kCtrlE, exportPatternKey, "Ctrl+E - export the pattern as WAV beside its file"},
    {kCtrlZ, undoPatternChange, "Ctrl+Z - undo the last change to the pattern"},
    {kCtrlY, redoPatternChange, "Ctrl+Shift+Z or Ctrl+Y - redo the change last undone"},
    {kReturn, stepFocusedKnob, "Return or space - step the focused knob's pitch, as a click does"},
    {' ', stepFocusedKnob, nullptr},
    {kBackspace, silenceFocusedKnob, "Backspace or Delete - silence the focused knob"},
    {kDelete, silenceFocusedKnob, nullptr},
    {kEscape, escape, "Esc - hide this help, or else the focus ring"},
};

const KeyBinding kShiftedKeys[] = {
    {'+', moreCircles, "(shift)'+' - increase number of sequence"},
    {'_', fewerCircles, "(shift)'_' - decrease number of sequence"},
    {'>', faster, "(shift)'>' - speed up the sequence tempo"},
    {'<', slower, "(shift)'<' - slow down the sequence tempo"},
};

// GLUT's special keys, which reach specialFunc whatever the modifiers.
const KeyBinding kSpecialKeys[] = {
    {GLUT_KEY_RIGHT, focusNextRay,
     "Right/Left - show the focus ring, then move it to the next/previous ray"},
    {GLUT_KEY_LEFT, focusPreviousRay, nullptr},
    {GLUT_KEY_UP, focusOutward, "Up/Down - show the focus ring, then move it a circle out/in"},
    {GLUT_KEY_DOWN, focusInward, nullptr},
    {GLUT_KEY_F1, toggleHelpCard, "F1 - show or hide this help"},
};

// Ctrl and Shift with Z give Z's control code, as Ctrl alone does; its help is Ctrl+Y's.
const KeyBinding kControlShiftKeys[] = {
    {kCtrlZ, redoPatternChange, nullptr},
};

constexpr KeyTable kNoKeys{nullptr, 0, false};

struct ModifierTable {
    int modifiers;  // exact glutGetModifiers state
    KeyTable keys;
    bool thenLetters;  // a key not in keys is looked up in the letters
};

// Any state not listed here, no modifier, Ctrl, or two or more held together, uses the letters.
const ModifierTable kTablesByModifiers[] = {
    {GLUT_ACTIVE_SHIFT, tableOf(kShiftedKeys), false},
    {GLUT_ACTIVE_ALT, kNoKeys, false},
    {GLUT_ACTIVE_CTRL | GLUT_ACTIVE_SHIFT, tableOf(kControlShiftKeys), true},
};

bool runKey(const KeyTable& table, int key) {
    if (table.anyCase && key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
    for (std::size_t i = 0; i < table.size; ++i) {
        if (table.first[i].key == key) {
            table.first[i].action();
            return true;
        }
    }
    return false;
}

void runKeyWith(int modifiers, int key) {
    for (const ModifierTable& entry : kTablesByModifiers) {
        if (entry.modifiers != modifiers) continue;
        if (runKey(entry.keys, key) || !entry.thenLetters) return;
        break;
    }
    runKey(tableOf(kLetterKeys, true), key);
}

// [SECTION] Pointer

struct Direction {
    double x, y, z;
};

Direction minus(const CameraPoint& a, const CameraPoint& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Direction cross(const Direction& a, const Direction& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Direction normalised(const Direction& d) {
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / length, d.y / length, d.z / length};
}

// The eye's ray through a point of normalised device coordinates, in world axes: the same
// frame that the look-at of the reshape callback builds (forward, side, true up), and the
// window's own field of view (halfHeight its half tangent).
Direction rayThrough(double ndcX, double ndcY, double aspect, double halfHeight) {
    const Direction forward = normalised(minus(kLookAt, kEye));
    const Direction side = normalised(cross(forward, {kUp.x, kUp.y, kUp.z}));
    const Direction up = cross(side, forward);
    const double sx = ndcX * halfHeight * aspect;
    const double uy = ndcY * halfHeight;
    return {forward.x + side.x * sx + up.x * uy, forward.y + side.y * sx + up.y * uy,
            forward.z + side.z * sx + up.z * uy};
}

// The knob under the pointer plays the latest take, or its ray again; the centre does nothing.
void rightPressAt(int x, int y) {
    float wx = 0.0f;
    float wy = 0.0f;
    if (!pointerToWorld(x, y, &wx, &wy)) return;
    for (std::size_t i = 0; i < soundControlNobs.size(); ++i) {
        if (isNobPressed(wx, wy, static_cast<int>(i)))
            changePattern(ChangeKind::take, [i] { toggleTake(i); });
    }
}

void pressAt(int x, int y) {
    float wx = 0.0f;
    float wy = 0.0f;
    if (!pointerToWorld(x, y, &wx, &wy)) return;
    if (std::fabs(wx) < kRecordHalfSide && std::fabs(wy) < kRecordHalfSide) toggleRecord();
    // Hidden circles still answer: their knobs keep the new pitch until they are shown again.
    changePattern(ChangeKind::pitch, [wx, wy] {
        for (std::size_t i = 0; i < soundControlNobs.size(); ++i) {
            if (isNobPressed(wx, wy, static_cast<int>(i))) soundControlNobs[i]->clicked();
        }
    });
}

}  // namespace

void keyboardFunc(unsigned char key, int x, int y) {
    (void)x;
    (void)y;
    runKeyWith(glutGetModifiers(), key);
    glutPostRedisplay();
}

void specialFunc(int key, int x, int y) {
    (void)x;
    (void)y;
    runKey(tableOf(kSpecialKeys), key);
    glutPostRedisplay();
}

void mouseFunc(int button, int state, int x, int y) {
    // A click puts the keyboard's focus away; the wheel's buttons are no click.
    const bool click =
        button == GLUT_LEFT_BUTTON || button == GLUT_MIDDLE_BUTTON || button == GLUT_RIGHT_BUTTON;
    if (click && state == GLUT_DOWN) hideFocus(programModel());
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) pressAt(x, y);
    if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN) rightPressAt(x, y);
    glutPostRedisplay();
}

bool isNobPressed(float x, float y, int index) {
    const Vector3D& at = soundControlNobs[static_cast<std::size_t>(index)]->position;
    return std::fabs(x - at.x) < kNobHalfSide && std::fabs(y - at.y) < kNobHalfSide;
}

bool pointerToWorld(int px, int py, float* wx, float* wy) {
    if (g_width <= 0 || g_height <= 0) return false;
    const double width = static_cast<double>(g_width);
    const double height = static_cast<double>(g_height);
    // GLUT names the pixel by its top-left corner with y growing downward; the press stands for
    // the pixel's centre, and GL's window y grows upward from the bottom row.
    const double ndcX = 2.0 * (px + 0.5) / width - 1.0;
    const double ndcY = 1.0 - 2.0 * (py + 0.5) / height;
    const Direction ray =
        rayThrough(ndcX, ndcY, aspectRatio(g_width, g_height), halfViewTangent(g_width, g_height));
    // The instrument lies in the plane z = 0; a ray parallel to it or pointing away never meets it.
    if (ray.z == 0.0) return false;
    const double t = -kEye.z / ray.z;
    if (t <= 0.0) return false;
    *wx = static_cast<float>(kEye.x + t * ray.x);
    *wy = static_cast<float>(kEye.y + t * ray.y);
    return true;
}

// The banner's order: the mouse, the letters, the shifted keys; then the control keys, which
// share the letters' table, and the special keys.
std::vector<std::string> keyHelpLines() {
    std::vector<std::string> lines{kMouseHelp, kRightClickHelp};
    auto add = [&](const KeyTable& table, bool (*wanted)(int key)) {
        for (std::size_t i = 0; i < table.size; ++i)
            if (table.first[i].help && wanted(table.first[i].key))
                lines.emplace_back(table.first[i].help);
    };
    auto any = [](int) { return true; };
    add(tableOf(kLetterKeys), [](int key) { return key >= ' '; });
    add(tableOf(kShiftedKeys), any);
    add(tableOf(kLetterKeys), [](int key) { return key < ' '; });
    add(tableOf(kSpecialKeys), any);
    return lines;
}
