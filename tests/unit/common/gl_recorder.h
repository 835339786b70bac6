// SPDX-License-Identifier: GPL-3.0-or-later
// A recording stand-in for the few immediate-mode GL and GLUT calls the program draws with.
// Linking gl_recorder.cpp into a test executable interposes these symbols over libGL and libglut,
// so the real drawing code runs unchanged and the test reads back what it drew: each primitive
// with its mode, colour, line width and vertices in world coordinates (the model-view transforms
// since the last reset applied, the camera left out).
#pragma once

#include <string>
#include <vector>

namespace glrec {

struct Vertex {
    float x, y, z;  // after the recorded transforms
};

struct Primitive {
    unsigned mode;   // GL_LINE_LOOP, GL_TRIANGLE_FAN, ...
    float color[4];  // colour current at glEnd (the program sets it before its vertices)
    float colorAtBegin[4];
    float lineWidth;  // line width current at glBegin
    std::vector<Vertex> vertices;
};

struct Text {
    std::string chars;  // characters drawn by consecutive glutStrokeCharacter calls
    float color[4];
    float lineWidth;
    Vertex origin;  // world position of the first character's origin
    Vertex end;     // world position the last character's advance ends at
    float scale;    // world units per font unit along x at the first character
};

//! Forget everything recorded; the matrix stack starts at identity.
void reset();
//! Primitives recorded since the last reset, in drawing order.
const std::vector<Primitive>& primitives();
//! Texts recorded since the last reset, in drawing order.
const std::vector<Text>& texts();
//! Current push depth of the model-view stack (0 when every push was popped).
int depth();
//! Modifier state that glutGetModifiers reports; 0 after reset.
void setModifiers(int mods);
//! Number of glutPostRedisplay calls since the last reset.
int redisplays();
//! Aspect ratios passed to gluPerspective since the last reset.
const std::vector<double>& perspectives();

}  // namespace glrec
