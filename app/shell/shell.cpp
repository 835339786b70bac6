// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell: banner, window and GL state, and the frame callbacks.
#include "app/shell/shell.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/io/audio_input.h"
#include "app/io/jack_output.h"
#include "app/model/beat.h"
#include "app/model/sequencer.h"
#include "app/model/session_source.h"
#include "app/model/step_source.h"
#include "app/model/synced_steps.h"
#include "app/session/session.h"
#include "app/shell/controls.h"
#include "app/shell/desktop.h"
#include "app/shell/ending.h"
#include "app/shell/frame_trace.h"
#include "app/shell/notices.h"
#include "app/shell/pacing.h"
#include "app/shell/pattern_session.h"
#include "app/shell/takes.h"
#include "app/shell/window_watch.h"
#include "app/view/camera.h"
#include "app/view/instrument.h"
#include "app/view/picture.h"
#include "app/view/present.h"
#include "app/view/ray_labels.h"
#include "app/view/scene.h"
#include "knobs/knob_output.h"
#include "state/clock.h"
#include "state/globals.h"

namespace {

const char* const kRule = "----------------------------------------------------";  // 52 hyphens

const char* const kBanner[] = {
    kRule,
    "PROGRAM-NAME:Gyrotone (v1.0)",
    "AUTHOR: Gyrotone developers",
    "https://gyrotone.invalid/",
    kRule,
    "Click on each circle button to choose pitch",
    "'q' - quit Gyrotone",
    "'s' - start/stop sequecner",
    "'r' - record your sound to play along with sequencer",
    "(shift)'+' - increase number of sequence",
    "(shift)'_' - decrease number of sequence",
    "(shift)'>' - speed up the sequence tempo",
    "(shift)'<' - slow down the sequence tempo",
    kRule,
};

FramePacer& pacer() {
    static FramePacer p(kFramesPerSecond, monotonicNow, sleepUntilMonotonic);
    return p;
}

FrameGate& gate() {
    static FrameGate g(kFramesPerSecond);
    return g;
}

// Whether the window can be seen: GLUT says when it is unmapped (iconified, on another
// workspace) or fully covered, and draws nothing then; the frames go on without drawing.
bool s_windowShown = true;

// The picture on screen, as the last frame drawn left it, and how many frames must still draw
// the whole window whatever their picture: the first frame, and the two after a reshape. A GL
// may take a new window size only at the swap after it (Mesa's drivers do), so the first frame
// after a reshape can be drawn at the old size; the second is drawn at the new one.
struct Screen {
    int wholeFramesOwed = 1;
    Picture picture;
};
Screen s_screen;
constexpr int kWholeFramesAfterReshape = 2;

// The GL's facts the record button's pixels depend on, asked once the window's context exists.
ButtonRaster s_buttonRaster;

// Pixels a margin wider than the record button on every side: the edge of the disc is drawn
// by pixel centres, never beyond the pixel a world point falls in.
constexpr int kButtonMarginPixels = 2;

// The window pixels the record button can cover.
PixelRect buttonRect(int64_t width, int64_t height) {
    const double reach = recordButtonReach() * pixelsPerUnit(width, height) + kButtonMarginPixels;
    const int x0 = std::max(0, static_cast<int>(std::floor(width / 2.0 - reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(height / 2.0 - reach)));
    const int x1 =
        std::min(static_cast<int>(width), static_cast<int>(std::ceil(width / 2.0 + reach)));
    const int y1 =
        std::min(static_cast<int>(height), static_cast<int>(std::ceil(height / 2.0 + reach)));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// What the frame's state steps left for the drawing.
struct StepPictures {
    RecordPicture record;
    RadarPicture radar;
    OverlayPicture overlay;
};

const std::vector<std::string>& helpCardLines() {
    static const std::vector<std::string> card = keyHelpLines();
    return card;
}

// The whole scene, in drawing order; only reads.
void drawScene(const StepPictures& p) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    labelsGenerateFunc();
    drawInstrument(programModel(), p.record);
    drawRadar(p.radar);
    drawOverlay(p.overlay, helpCardLines());
}

// The whole window: drawn and swapped. How long the swap takes tells whether the display makes
// it wait for a vertical blank.
void drawWhole(const StepPictures& p) {
    drawScene(p);
    glFlush();
    const int64_t before = monotonicNow();
    glutSwapBuffers();
    gate().swapped(monotonicNow() - before);
}

// The square a rectangle of window pixels around the centre lies in, in world units: up to its
// edge farthest from the centre.
CentreSquare centreSquare(const PixelRect& rect, int64_t width, int64_t height) {
    const double cx = static_cast<double>(width) / 2.0, cy = static_cast<double>(height) / 2.0;
    const double halfPixels =
        std::max({cx - rect.x, rect.x + rect.width - cx, cy - rect.y, rect.y + rect.height - cy});
    const double perUnit = pixelsPerUnit(width, height);
    return {halfPixels / perUnit, 1.0 / perUnit, windowScale(width, height)};
}

// Whether in the square the scene draws nothing but the record control and the overlay: the
// rings, knobs and labels stay clear of the centre unless the window is very small.
bool onlyButtonReaches(const StepPictures& p, const CentreSquare& square) {
    if (p.radar.shown || labelsReach(square)) return false;
    return !instrumentReachesBesideRecordControl(programModel(), square);
}

// What drawScene draws in a square that onlyButtonReaches: the same calls in the same order,
// less those that draw nothing there.
void drawButtonAlone(const StepPictures& p) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawRecordControl(p.record);
    drawOverlay(p.overlay, helpCardLines());
}

// Only the square around the record button, drawn so that every pixel there is what a whole
// frame draws, and that square alone shown; the rest of the window keeps the picture of the
// last swap. Most of the scene's parts draw nothing in the square, and are left out when none
// of them does: on a software GL (Mesa's llvmpipe) taking in their lines and text costs the
// main thread more than the square's pixels.
void drawButtonSquare(const StepPictures& p, const PixelRect& rect, const CentreSquare& square) {
    glScissor(rect.x, rect.y, rect.width, rect.height);
    glEnable(GL_SCISSOR_TEST);
    if (onlyButtonReaches(p, square))
        drawButtonAlone(p);
    else
        drawScene(p);
    glDisable(GL_SCISSOR_TEST);
    glFlush();
    presentRect(rect);
}

// What this frame draws: everything after an exposure, a reshape or at the first frame, else
// what changed since the picture on screen. A pulse alone is drawn as the button's square where
// the window can show one rectangle, else whole.
Redraw redrawNow(const Picture& picture) {
    // The exposure is taken every frame, so that one heard on a frame that draws anyway is not
    // answered again.
    const bool exposed = windowWatchTakeExposure();
    if (s_screen.wholeFramesOwed > 0 || exposed) return Redraw::whole;
    const Redraw redraw = redrawFor(s_screen.picture, picture);
    if (redraw != Redraw::button) return redraw;
    // The pulse moves the rim by less than a tenth of a pixel a frame: often no pixel centre
    // crosses it, and the square on screen is already the one this frame would draw.
    ButtonRaster raster = s_buttonRaster;
    raster.width = picture.width;
    raster.height = picture.height;
    raster.pixelsPerUnit = pixelsPerUnit(picture.width, picture.height);
    raster.rect = buttonRect(picture.width, picture.height);
    if (buttonCoversSamePixels(s_screen.picture.buttonRadius, picture.buttonRadius, raster))
        return Redraw::none;
    return canPresentRect() ? Redraw::button : Redraw::whole;
}

// [SECTION] Playing in a session

// The sequencer's steps from the session, kept from frame to frame.
SyncedSteps s_synced;

// A frame of the sequencer in a session, its notes stamped the session's lead before they sound.
void sessionStep(Model& model, SessionSource& source, int64_t dueNs) {
    sequencerSessionStep(model, source, s_synced, dueNs, sessionLeadNs(), &sequencerListeners());
}

// The one place that chooses whose time the sequencer keeps. Synced (--sync), the session's
// timeline gives each step's index and its onset at the output (session_source.h); otherwise
// the step source gives the frame's ticks and its notes' time (step_source.h), the frame
// counter by default. Either way every paced frame runs it, hidden and late ones included.
void sequencerFrame(Model& model, int64_t dueNs) {
    if (SessionSource* source = sessionSource()) {
        gate().playing(source->playing(dueNs));
        // A synced strike keeps the session's time; where swaps hold frames back it is made as
        // if its frame were due the gate's lead later, so a frame sooner, and still in time.
        sessionStep(model, *source, dueNs + gate().noteLeadNs());
        return;
    }
    gate().playing(g_sequenceStatus);
    for (int tick = stepSource().ticksFor(dueNs); tick > 0; --tick)
        sequencerStep(model, g_sequenceStatus, &sequencerListeners());
}

}  // namespace

void manual() {
    for (const char* line : kBanner) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
}

// llvmpipe starts a rasterizer thread a core and wakes every one of them for each scene it is
// handed, however few pixels the scene touches. Idle, the program hands it the record button's
// small square up to 60 times a second, and on 15 cores those wake-ups cost three times the
// drawing itself. Without threads llvmpipe rasterizes during the frame, on the main thread: a
// whole 1024 x 720 frame took 5.4 ms there against 3.4 ms with two threads on a slow machine
// (6.8 ms at 1280 x 1024), well within the 16.7 ms a frame has. Other drivers ignore the
// variable, and a value the user set is kept.
void drawSoftwareGlOnCallingThread() { setenv("LP_NUM_THREADS", "0", 0); }

// The window's buffers. The accumulation buffer is asked for and nothing draws into it; Mesa 24
// and later (Debian 13) offer no visual that has one, and GLUT then opens no window at all, so
// where the display has none the window is made without it.
void chooseDisplayMode() {
    constexpr unsigned int kMode = GLUT_DOUBLE | GLUT_ACCUM | GLUT_DEPTH | GLUT_RGBA;
    glutInitDisplayMode(kMode);
    if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0) glutInitDisplayMode(kMode & ~GLUT_ACCUM);
}

void initGfx(const WindowAsk& ask) {
    chooseDisplayMode();
    // What -geometry gives, glutInit has taken already, and it stands; the desktop's scale is
    // asked only when the size is the program's to choose.
    const WindowPlace place = openingPlace(ask.size ? 0.0 : desktopDpi(ask.display),
                                           glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    if (!ask.size) {
        g_width = place.width;
        g_height = place.height;
        glutInitWindowSize(place.width, place.height);
    }
    if (!ask.place) glutInitWindowPosition(place.x, place.y);
    glutCreateWindow("Orbilant");
    setWindowClass();
    windowWatchOpen();

    askForNoVerticalSync();
    GLint subpixelBits = 0, sampleBuffers = 0;
    glGetIntegerv(GL_SUBPIXEL_BITS, &subpixelBits);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    s_buttonRaster.subpixelBits = subpixelBits;
    s_buttonRaster.multisampled = sampleBuffers != 0;

    glutIdleFunc(idleFunc);
    glutDisplayFunc(exposeFunc);
    glutWindowStatusFunc(windowStatusFunc);
    glutReshapeFunc(reshapeFunc);
    glutKeyboardFunc(keyboardFunc);
    glutSpecialFunc(specialFunc);
    glutMouseFunc(mouseFunc);

    glClearColor(0.05f, 0.05f, 0.05f, 0.8f);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glClearAccum(0.0f, 0.0f, 0.0f, 1.0f);
}

void idleFunc() {
    // A window destroyed from outside ends the program the way the window manager's close and
    // "q" do; GLUT itself does not notice.
    if (windowWatchGone()) std::exit(0);
    endIfSignalled();
    // The pacer is the clock: frames come 60 a second whatever the display does, and keep the
    // idle loop from burning a core.
    pacer().waitForNextFrame();
    audioInputWatch(g_recordStatus);
    takesFrame(g_recordStatus);
    jackWatch();
    sessionPoll(frameDueTime());
    if (const Notice exported = collectExport(); !exported.line.empty()) tellUser(exported);
    // The frame runs from here, not from GLUT's display callback, which GLUT leaves out for a
    // window that cannot be seen.
    displayFunc();
}

int64_t frameDueTime() { return pacer().frameTime(); }

// A session's strike carries its own stamp, already placed where its sixteenth leaves the
// output; every other note the step source's time for the frame, plus the swaps' lead.
int64_t frameNoteTime() {
    const int64_t stamp = sequencerSessionStamp();
    if (stamp != 0) return stamp;
    return stepSource().noteTimeNs(frameDueTime()) + gate().noteLeadNs();
}

void exposeFunc() {}

void windowStatusFunc(int state) {
    const bool shown = state == GLUT_FULLY_RETAINED || state == GLUT_PARTIALLY_RETAINED;
    // What was drawn while hidden never reached the screen: the first frame seen draws it all.
    if (shown && !s_windowShown) s_screen.wholeFramesOwed = std::max(s_screen.wholeFramesOwed, 1);
    s_windowShown = shown;
}

SequencerListeners& sequencerListeners() {
    static SequencerListeners listeners;
    return listeners;
}

void sequenceControlFunc(bool running) {
    Model model = programModel();
    sequencerStep(model, running, &sequencerListeners());
    const RecordPicture record = recordControlStep(g_recordStatus);
    drawInstrument(model, record);
}

// The frame's state changes come first, in the order sequenceControlFunc and radarFunc make
// them; the picture after them only reads. Every frame runs them, so tempo, pulse, sweep and
// colour phase keep their time whether the frame draws or not; a frame whose picture is the one
// on screen draws nothing and swaps nothing, and so does one the window hides or one that began
// late.
void displayFunc() {
    const int64_t began = monotonicNow();
    const int64_t due = frameDueTime();
    Model model = programModel();
    sequencerFrame(model, due);
    const RecordPicture record = recordControlStep(g_recordStatus);
    const RadarPicture radar = radarStep(g_radarStatus);
    const OverlayPicture overlay = overlayStep(due);
    const int32_t frame = g_t;
    g_t = g_t + 1;

    if (!s_windowShown) {
        frameTraceRecord(frame, began, FrameDrawing::hidden, due);
        return;
    }
    if (!gate().draws(pacer().lateNs())) {
        frameTraceRecord(frame, began, FrameDrawing::late, due);
        return;
    }
    const StepPictures steps{record, radar, overlay};
    const Picture picture = currentPicture(model, record, radar, overlay);
    FrameDrawing drawing = FrameDrawing::skipped;
    switch (redrawNow(picture)) {
        case Redraw::whole:
            drawWhole(steps);
            drawing = FrameDrawing::whole;
            break;
        case Redraw::button: {
            const PixelRect rect = buttonRect(picture.width, picture.height);
            drawButtonSquare(steps, rect, centreSquare(rect, picture.width, picture.height));
            drawing = FrameDrawing::button;
            break;
        }
        case Redraw::none:
            break;
    }
    if (drawing == FrameDrawing::whole && s_screen.wholeFramesOwed > 0) --s_screen.wholeFramesOwed;
    if (drawing != FrameDrawing::skipped) s_screen.picture = picture;
    frameTraceRecord(frame, began, drawing, due);
}

void reshapeFunc(int width, int height) {
    g_width = width;
    g_height = height;
    // A new size loses the picture: the next frames draw it whole.
    s_screen.wholeFramesOwed = kWholeFramesAfterReshape;
    glViewport(0, 0, width, height);
    // A minimised or zero-height window has no aspect ratio: keep the last projection.
    if (height <= 0) return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The same camera the mouse maps presses back through.
    gluPerspective(fieldOfViewY(width, height), aspectRatio(width, height), kNearPlane, kFarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(kEye.x, kEye.y, kEye.z, kLookAt.x, kLookAt.y, kLookAt.z, kUp.x, kUp.y, kUp.z);
}
