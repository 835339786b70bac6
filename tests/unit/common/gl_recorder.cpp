// SPDX-License-Identifier: GPL-3.0-or-later
// Recording definitions of the immediate-mode GL and GLUT calls (see gl_recorder.h).
#include "gl_recorder.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

using Mat = std::array<double, 16>;  // column-major, as GL keeps it

Mat identity() {
    Mat m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Returns a times b in column-major order, so b acts on a vertex before a does. With a translation
// by 10 as a and a scale by 2 as b, x = 1 lands at 12, not 22.
Mat multiply(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

// The whole recording plus the GL state that feeds it. The stack starts with one identity matrix
// and is never emptied, so stack.back() can be read at any time.
struct State {
    std::vector<Mat> stack{identity()};
    std::vector<glrec::Primitive> prims;
    std::vector<glrec::Text> texts;
    bool inBegin = false;
    glrec::Primitive current{};
    float color[4] = {1, 1, 1, 1};
    float lineWidth = 1.0f;
    int modifiers = 0;
    int redisplays = 0;
    std::vector<double> perspectives;
    bool textOpen = false;  // the last call was a stroke character
};

// Built on first use and kept for the life of the process; reset() assigns over it in place, so a
// State& stays valid across a reset.
State& st() {
    static State s;
    return s;
}

// Applies the top matrix to a point with w = 1; the bottom row is not used, as translations,
// scales and rotations leave it at 0 0 0 1.
glrec::Vertex transform(double x, double y, double z) {
    const Mat& m = st().stack.back();
    return {static_cast<float>(m[0] * x + m[4] * y + m[8] * z + m[12]),
            static_cast<float>(m[1] * x + m[5] * y + m[9] * z + m[13]),
            static_cast<float>(m[2] * x + m[6] * y + m[10] * z + m[14])};
}

// Multiplies on the right, as GL does, so the latest transform acts on vertices first. It also
// ends the open text, which glTranslated has to undo for letter spacing.
void apply(const Mat& t) {
    st().stack.back() = multiply(st().stack.back(), t);
    st().textOpen = false;
}

void vertex(double x, double y, double z) {
    // The vertex is transformed at once, so later matrix changes do not move it. Outside glBegin
    // and glEnd it is dropped.
    if (st().inBegin) st().current.vertices.push_back(transform(x, y, z));
}

void setColor(float r, float g, float b, float a) {
    float* c = st().color;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    // Even setting the same colour again ends the text, so one Text has a single colour.
    st().textOpen = false;
}

}  // namespace

namespace glrec {
// Also returns colour to opaque white and line width to 1, and empties the vectors that the
// accessors below return by reference.
void reset() { st() = State{}; }
const std::vector<Primitive>& primitives() { return st().prims; }
const std::vector<Text>& texts() { return st().texts; }
int depth() { return static_cast<int>(st().stack.size()) - 1; }
void setModifiers(int mods) { st().modifiers = mods; }
int redisplays() { return st().redisplays; }
const std::vector<double>& perspectives() { return st().perspectives; }
}  // namespace glrec

extern "C" {

void glBegin(GLenum mode) {
    st().inBegin = true;
    st().current = glrec::Primitive{};
    st().current.mode = mode;
    std::memcpy(st().current.colorAtBegin, st().color, sizeof st().color);
    st().current.lineWidth = st().lineWidth;
    st().textOpen = false;
}

void glEnd() {
    std::memcpy(st().current.color, st().color, sizeof st().color);
    // A primitive joins the record only here, so one still open does not show in primitives().
    st().prims.push_back(st().current);
    st().inBegin = false;
}

void glVertex2f(GLfloat x, GLfloat y) { vertex(x, y, 0); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { vertex(x, y, z); }
void glVertex2d(GLdouble x, GLdouble y) { vertex(x, y, 0); }
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) { vertex(x, y, z); }
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { setColor(r, g, b, 1.0f); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { setColor(r, g, b, a); }
void glColor3d(GLdouble r, GLdouble g, GLdouble b) {
    setColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
}
void glColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) {
    setColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
             static_cast<float>(a));
}
void glLineWidth(GLfloat w) {
    st().lineWidth = w;
    st().textOpen = false;
}

void glPushMatrix() {
    // The copy makes later transforms apply to the new top only, until the matching pop.
    st().stack.push_back(st().stack.back());
    st().textOpen = false;
}
void glPopMatrix() {
    // The bottom matrix stays, so a surplus pop is ignored and depth() does not go below 0.
    if (st().stack.size() > 1) st().stack.pop_back();
    st().textOpen = false;
}

// A step along the baseline between two characters (letter spacing) leaves their text open.
void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    // Read before apply() clears the flag. A move of (5, 0, 0) between A and B keeps one text
    // "AB"; any y or z step starts a new one.
    const bool spacing = st().textOpen && y == 0.0 && z == 0.0;
    Mat t = identity();
    t[12] = x;
    t[13] = y;
    t[14] = z;
    apply(t);
    if (spacing) st().textOpen = true;
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) { glTranslated(x, y, z); }

void glScaled(GLdouble x, GLdouble y, GLdouble z) {
    Mat t = identity();
    t[0] = x;
    t[5] = y;
    t[10] = z;
    apply(t);
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) { glScaled(x, y, z); }

// Rotations in the tests are about z only; other axes are recorded as identity.
void glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
    (void)x;
    (void)y;
    Mat t = identity();
    if (z != 0.0) {
        // Degrees to radians; only the sign of z counts, not its length. An angle of 90 about z =
        // -1 turns (1, 0) into (0, -1).
        const double a = angle * 3.14159265358979323846 / 180.0 * (z > 0 ? 1 : -1);
        t[0] = std::cos(a);
        t[1] = std::sin(a);
        t[4] = -std::sin(a);
        t[5] = std::cos(a);
    }
    // Runs for the identity too, so every rotation ends the open text.
    apply(t);
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { glRotated(angle, x, y, z); }

// Calls the drawing code makes around its primitives that need no record.
void glClear(GLbitfield) {}
void glFlush() {}
void glViewport(GLint, GLint, GLsizei, GLsizei) {}
void glMatrixMode(GLenum) {}
// Leaves the stack untouched, so a transform made outside a push and pop pair lasts until reset().
void glLoadIdentity() {}
void glEnable(GLenum) {}
void glBlendFunc(GLenum, GLenum) {}
void glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void glClearAccum(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glDisable(GLenum) {}
void glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
// A rectangle as the quad it stands for.
void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}
void gluPerspective(GLdouble, GLdouble aspect, GLdouble, GLdouble) {
    // Only the aspect ratio is kept; the matrix is not multiplied, so vertices stay free of the
    // projection.
    st().perspectives.push_back(aspect);
}
void gluLookAt(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble,
               GLdouble) {}

// A stroke character advances the matrix by a fixed width of 100 font units, so that
// consecutive characters of one text are told apart from a new text.
void glutStrokeCharacter(void* font, int character) {
    (void)font;
    State& s = st();
    // Colour, line width, origin and scale are taken once, from the first character; later ones
    // only extend chars and end.
    if (!s.textOpen) {
        glrec::Text t{};
        std::memcpy(t.color, s.color, sizeof s.color);
        t.lineWidth = s.lineWidth;
        t.origin = transform(0, 0, 0);
        // The image of one font unit along x gives the scale: under glScaled(0.1, 0.1, 1) it lies
        // 0.1 from the origin. The distance in x and y is unchanged by a rotation about z.
        const glrec::Vertex unit = transform(1, 0, 0);
        t.scale = std::hypot(unit.x - t.origin.x, unit.y - t.origin.y);
        s.texts.push_back(t);
    }
    s.texts.back().chars.push_back(static_cast<char>(character));
    Mat t = identity();
    t[12] = 100.0;
    // The advance is in font units, so at scale 0.1 each character moves 10 world units and two
    // end 20 from the origin. It stays on the matrix until the caller pops it.
    s.stack.back() = multiply(s.stack.back(), t);
    s.texts.back().end = transform(0, 0, 0);
    s.textOpen = true;
}

// As wide as glutStrokeCharacter advances: 100 font units a character.
int glutStrokeLength(void* font, const unsigned char* text) {
    (void)font;
    // Counts bytes up to the terminating null: "AB" gives 200, an empty text 0.
    return 100 * static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
}

void glutPostRedisplay() { ++st().redisplays; }
int glutGetModifiers() { return st().modifiers; }
void glutSwapBuffers() {}

}  // extern "C"
