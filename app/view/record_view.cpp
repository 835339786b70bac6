// SPDX-License-Identifier: GPL-3.0-or-later
// The record button, or in record mode the stop square and the turning waveform of the latest
// captured input block.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/io/capture.h"
#include "app/view/camera.h"
#include "app/view/present.h"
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

// The rim's angles as the disc is drawn: each one a step on from the last, in single precision.
std::array<float, kButtonVertices> rimAngles() {
    std::array<float, kButtonVertices> angles{};
    float a = 0.0f;
    for (float& angle : angles) {
        angle = a;
        a = static_cast<float>(a + kButtonStep);
    }
    return angles;
}

// The disc has no centre vertex: a fan from its first rim point fills the polygon.
void drawRecordButton(float s) {
    glBegin(GL_TRIANGLE_FAN);
    for (const float a : rimAngles()) {
        glVertex3f(static_cast<float>(s * std::cos(static_cast<double>(a))),
                   static_cast<float>(s * std::sin(static_cast<double>(a))), 0.0f);
    }
    glEnd();
}

// The rim of the button at radius 1 as its edges: outward unit normal and distance from the
// centre. A point p lies inside the rim at radius r when n . p < r d for every edge.
struct RimEdge {
    double nx, ny, d;
};

std::array<RimEdge, kButtonVertices> rimEdges() {
    const std::array<float, kButtonVertices> angles = rimAngles();
    std::array<RimEdge, kButtonVertices> edges{};
    for (int k = 0; k < kButtonVertices; ++k) {
        const double a = angles[k], b = angles[(k + 1) % kButtonVertices];
        const double ax = std::cos(a), ay = std::sin(a), bx = std::cos(b), by = std::sin(b);
        const double ex = bx - ax, ey = by - ay, length = std::hypot(ex, ey);
        const double nx = ey / length, ny = -ex / length;
        edges[k] = {nx, ny, nx * ax + ny * ay};
    }
    return edges;
}

// The pixel centres of a window's button square by their rim radius, sorted: the smallest
// radius (in pixels) at which the rim takes each in. Made again when the window changes.
struct RimRadii {
    ButtonRaster raster;
    std::vector<double> radii;
    double slack = 0.0;  // pixels of rim radius either side of which a centre may go either way
};

bool sameRaster(const ButtonRaster& a, const ButtonRaster& b) {
    return a.width == b.width && a.height == b.height && a.pixelsPerUnit == b.pixelsPerUnit &&
           a.rect.x == b.rect.x && a.rect.y == b.rect.y && a.rect.width == b.rect.width &&
           a.rect.height == b.rect.height && a.subpixelBits == b.subpixelBits;
}

const RimRadii& rimRadii(const ButtonRaster& raster) {
    static RimRadii cached;
    static bool made = false;
    if (made && sameRaster(cached.raster, raster)) return cached;
    made = true;
    cached.raster = raster;
    cached.radii.clear();
    const std::array<RimEdge, kButtonVertices> edges = rimEdges();
    double nearest = 1.0;
    for (const RimEdge& e : edges) nearest = std::min(nearest, e.d);
    // A vertex may land half a subpixel from where it was meant to, and single precision moves
    // it by far less; a centre within a whole subpixel of an edge is not counted on.
    cached.slack = (std::ldexp(1.0, -raster.subpixelBits) + 1e-3) / nearest;
    const double cx = static_cast<double>(raster.width) / 2.0;
    const double cy = static_cast<double>(raster.height) / 2.0;
    for (int j = raster.rect.y; j < raster.rect.y + raster.rect.height; ++j) {
        for (int i = raster.rect.x; i < raster.rect.x + raster.rect.width; ++i) {
            const double px = i + 0.5 - cx, py = j + 0.5 - cy;
            double radius = 0.0;
            for (const RimEdge& e : edges) radius = std::max(radius, (e.nx * px + e.ny * py) / e.d);
            cached.radii.push_back(radius);
        }
    }
    std::sort(cached.radii.begin(), cached.radii.end());
    return cached;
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

bool buttonCoversSamePixels(float a, float b, const ButtonRaster& raster) {
    if (a == b) return true;
    if (raster.multisampled) return false;
    const RimRadii& rim = rimRadii(raster);
    const double low = std::min(a, b) * raster.pixelsPerUnit - rim.slack;
    const double high = std::max(a, b) * raster.pixelsPerUnit + rim.slack;
    // The same pixels when no centre's rim radius lies between the two, or near either.
    const auto first = std::lower_bound(rim.radii.begin(), rim.radii.end(), low);
    return first == rim.radii.end() || *first > high;
}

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
    glLineWidth(lineWidth(kWaveWidth));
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
