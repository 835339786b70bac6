// SPDX-License-Identifier: GPL-3.0-or-later
// The record button, or in record mode the stop square and the turning waveform of the latest
// captured input block.
#include <GL/gl.h>

#include <cmath>

#include "app/io/capture.h"
#include "app/view/scene.h"
#include "state/globals.h"
#include "state/layout.h"

namespace {

// One pink-red for the button and the square, so the centre reads as one control.
constexpr float kRecordColour[4] = {1.0f, 0.08f, 0.4f, 1.0f};

constexpr double kPulseBase = 0.3;
constexpr double kPulseDepth = 0.02;
constexpr double kPulsePeriod = 200.0;  // frames
constexpr int kButtonVertices = 30;
constexpr double kButtonStep = 2 * kPi / kButtonVertices;

constexpr float kStopHalf = 0.3f;
// Corners counter-clockwise from the upper right.
constexpr float kStopCorners[4][2] = {{kStopHalf, kStopHalf},
                                      {-kStopHalf, kStopHalf},
                                      {-kStopHalf, -kStopHalf},
                                      {kStopHalf, -kStopHalf}};

constexpr double kPhaseStep = 0.01;  // colour phase per frame, in both modes

constexpr float kWaveWidth = 3.0f;
constexpr float kWaveStart = -5.1f;  // samples spread over 10.2 units from here
constexpr float kWaveEdge = 5.0f;    // only samples strictly inside +-5 are drawn
constexpr float kWaveGain = 10.0f;   // world units per unit of sample value
constexpr double kWaveTurn = 0.5;    // degrees per drawn frame

// The drawing state the record control carries from frame to frame.
float colourPhase = 0.0f;  // colour phase of the waveform; advances every frame
float waveTurn = 0.0f;     // waveform rotation in degrees; kept while record mode is off

// Pulse radius of the record button: 0.28 to 0.32 over 200 frames.
float pulseRadius() {
    return static_cast<float>(kPulseBase + kPulseDepth * std::sin(2 * kPi * g_t / kPulsePeriod));
}

// The disc has no centre vertex: a fan from its first rim point fills the polygon.
void drawRecordButton(float s) {
    float a = 0.0f;
    glBegin(GL_TRIANGLE_FAN);
    for (int v = 0; v < kButtonVertices; ++v) {
        glVertex3f(static_cast<float>(s * std::cos(static_cast<double>(a))),
                   static_cast<float>(s * std::sin(static_cast<double>(a))), 0.0f);
        a = static_cast<float>(a + kButtonStep);
    }
    glEnd();
}

void drawStopSquare() {
    glBegin(GL_QUADS);
    for (const auto& corner : kStopCorners) glVertex3f(corner[0], corner[1], 0.0f);
    glEnd();
}

// Each component swings between 0 and 1; green runs at twice the speed of red and blue.
float phaseComponent(double angle) { return static_cast<float>((std::sin(angle) + 1.0) / 2.0); }

}  // namespace

double recordButtonReach() { return kPulseBase + kPulseDepth; }

RecordPicture recordControlStep(bool recording) {
    RecordPicture picture;
    picture.recording = recording;
    picture.phase = colourPhase;
    if (!recording) {
        picture.buttonRadius = pulseRadius();
    } else {
        // The sequencer tick of this frame has already run; it finds itself stopped from the
        // next frame on and releases every knob there.
        g_sequenceStatus = false;
        // The newest complete block stays ours until the next acquire, however many blocks the
        // audio thread fills while the strip is drawn.
        picture.samples = captureAcquire();
        picture.count = static_cast<int>(g_bufferSize);
        picture.turn = waveTurnStep();
    }
    colourPhase = static_cast<float>(colourPhase + kPhaseStep);
    return picture;
}

void drawRecordControl(const RecordPicture& picture) {
    glPushMatrix();
    glColor4f(kRecordColour[0], kRecordColour[1], kRecordColour[2], kRecordColour[3]);
    if (!picture.recording) {
        drawRecordButton(picture.buttonRadius);
    } else {
        drawStopSquare();
        drawWaveform(picture.samples, picture.count, picture.phase, picture.turn);
    }
    glPopMatrix();
}

void recordcontrolFunc(bool recording) { drawRecordControl(recordControlStep(recording)); }

float waveTurnStep() {
    const float turn = waveTurn;
    waveTurn = static_cast<float>(waveTurn + kWaveTurn);
    return turn;
}

void drawWaveform(const float* samples, int count, float phase, float turn) {
    glPushMatrix();
    glRotated(turn, 0.0, 0.0, 1.0);
    glLineWidth(kWaveWidth);
    glColor4f(phaseComponent(phase), phaseComponent(2.0 * phase), phaseComponent(phase + 0.5),
              1.0f);
    glBegin(GL_LINE_STRIP);
    if (count > 0) {
        const float step = std::fabs((2.0f * kWaveStart) / static_cast<float>(count));
        float x = kWaveStart;
        for (int i = 0; i < count; ++i) {
            if (x > -kWaveEdge && x < kWaveEdge) glVertex3f(x, kWaveGain * samples[i], 0.0f);
            x += step;
        }
    }
    glEnd();
    glPopMatrix();
}

void signalViewGenerateFunc(const float* samples, int count, float phase) {
    const float turn = waveTurnStep();
    drawWaveform(samples, count, phase, turn);
}
