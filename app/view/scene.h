// SPDX-License-Identifier: GPL-3.0-or-later
// Scene drawing: circles, radar sweep, record button and the waveform view. Each part that
// carries state from frame to frame has a state step, which changes that state, and a drawing
// step, which only reads; the frame runs every state step before the drawing that shows it.
#pragma once

#include <cstdint>

#include "app/model/model.h"
#include "app/view/present.h"

//! A square around the window's centre on the plane z = 0, in world units, for asking whether a
//! part of the scene can draw a pixel in it. Whatever the scene draws lies on that plane or in
//! front of it (toward the eye), where the perspective only moves it further from the centre: a
//! part clear of the square on the plane is clear of it as drawn.
struct CentreSquare {
    double half = 0.0;           // half its side
    double unitsPerPixel = 0.0;  // world units a window pixel spans on the plane
    double lineScale = 1.0;      // the window's line widths against the default's (camera.h)
};
//! Whether the box [x0, x1] x [y0, y1] of the plane, widened by `pixels` on every side, meets
//! the square.
bool boxReaches(const CentreSquare& square, double x0, double y0, double x1, double y1,
                double pixels);

//! The ring (0-based) that circleGenerateFunc(circles, current) draws highlighted now, from
//! the step's count and rate; -1 when none is.
int highlightedRing(int circles, int current);
//! The ring (0-based) the model's transport highlights now; -1 when none is.
int highlightedRing(const Model& model);
//! Draw the first circles rings; highlight the current one near the end of its step.
void circleGenerateFunc(int circles, int current);
//! Whether circleGenerateFunc(circles, ...) can draw a pixel in the square.
bool circlesReach(int circles, const CentreSquare& square);

//! What the radar sweep shows this frame.
struct RadarPicture {
    bool shown = false;
    float angle = 0.0f;  // leading line, in degrees
};
//! The radar's state step: advance the sweep while on; hold its angle at 0 while off.
RadarPicture radarStep(bool on);
//! Draw the sweep as the radar's state step left it; nothing while it is off.
void drawRadar(const RadarPicture& picture);
//! The radar's state step, then its drawing.
void radarFunc(bool on);

//! The record button's largest radius, in world units: the pulse never draws beyond it.
double recordButtonReach();

//! How a window's GL draws the record button: the window's size, the world units a pixel spans
//! on the plane z = 0 around its centre, the pixels of the button's square (present.h), and the
//! GL's facts: the fraction of a pixel it snaps vertices to (GL_SUBPIXEL_BITS), and whether
//! its pixels hold several samples (GL_SAMPLE_BUFFERS), which cover a pixel in part.
struct ButtonRaster {
    int64_t width = 0;
    int64_t height = 0;
    double pixelsPerUnit = 0.0;
    PixelRect rect;
    int subpixelBits = 4;  // the least a GL may have
    bool multisampled = true;
};
//! Whether the button drawn at radius a and at radius b (world units) covers the same pixels
//! of the square, as a GL covers them: those whose centres lie inside the rim. A centre too near
//! the rim at either radius for the GL's rounding counts as changed; with several samples to a
//! pixel only equal radii cover the same.
bool buttonCoversSamePixels(float a, float b, const ButtonRaster& raster);

//! What the record control shows this frame.
struct RecordPicture {
    bool recording = false;
    float buttonRadius = 0.0f;       // the record button's pulse, when not recording
    const float* samples = nullptr;  // the waveform's block, when recording
    int count = 0;                   // samples in that block
    float phase = 0.0f;              // the waveform's colour phase
    float turn = 0.0f;               // the waveform's rotation, in degrees
};
//! The record control's state step: in record mode stop the sequencer, take the newest capture
//! block and turn the waveform; in both modes advance the colour phase.
RecordPicture recordControlStep(bool recording);
//! Draw the record button, or in record mode the stop square and the waveform.
void drawRecordControl(const RecordPicture& picture);
//! The record control's state step, then its drawing.
void recordcontrolFunc(bool recording);

//! The waveform's state step: its rotation for this frame, advanced for the next.
float waveTurnStep();
//! Draw count samples as a line strip turned by turn degrees, coloured by phase.
void drawWaveform(const float* samples, int count, float phase, float turn);
//! Draw count samples as a turning, colour-changing line strip: waveTurnStep, then drawWaveform.
void signalViewGenerateFunc(const float* samples, int count, float phase);
