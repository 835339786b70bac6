// SPDX-License-Identifier: GPL-3.0-or-later
// The ray labels: the instrument's name beside the outer end of each ray, fixed from start-up.
#pragma once

struct CentreSquare;

//! Draw one instrument label: yellow stroke text whose baseline starts at (x, y).
void textGenerateFunc(float x, float y, void* font, const char* text, float size, float lineWidth);
//! Draw the six instrument labels, in ray order.
void labelsGenerateFunc();
//! Whether labelsGenerateFunc can draw a pixel in the square (scene.h).
bool labelsReach(const CentreSquare& square);
