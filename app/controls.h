// Keyboard and mouse controls: they change the shared state or a knob, then ask for a redisplay.
#pragma once

//! GLUT keyboard callback.
void keyboardFunc(unsigned char key, int x, int y);
//! GLUT mouse callback: a left press steps the knob under the pointer or toggles record mode.
void mouseFunc(int button, int state, int x, int y);
//! Whether world point (x, y) lies in the hit square of element index of soundControlNobs.
bool isNobPressed(float x, float y, int index);
//! Map a window pixel (origin top-left) onto the plane z = 0 through the current projection.
//! Returns false when the pixel's ray does not meet the plane.
bool pointerToWorld(int px, int py, float* wx, float* wy);
