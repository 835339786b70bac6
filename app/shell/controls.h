// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard and mouse controls: they change the shared state or a knob, then ask for a redisplay.
#pragma once

#include <string>
#include <vector>

//! GLUT keyboard callback: the key's action from the table the modifier state picks.
void keyboardFunc(unsigned char key, int x, int y);
//! GLUT special-key callback: F1 shows or hides the help card.
void specialFunc(int key, int x, int y);
//! GLUT mouse callback: a left press steps the knob under the pointer or toggles record mode;
//! a right press gives the knob under the pointer the latest take, or takes it back.
void mouseFunc(int button, int state, int x, int y);
//! Whether world point (x, y) lies in the hit square of element index of soundControlNobs.
bool isNobPressed(float x, float y, int index);
//! Map a window pixel (origin top-left) onto the plane z = 0 through the camera, at the window
//! size of the last reshape. Returns false when the window has no area or the ray misses the plane.
bool pointerToWorld(int px, int py, float* wx, float* wy);
//! The help of the mouse and of every key, one line each, from the key tables: the help card's
//! lines, and the keys --help names.
std::vector<std::string> keyHelpLines();
