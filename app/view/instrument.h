// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument as the frame's state steps left it: rings, record control, shown knobs.
#pragma once

#include "app/model/model.h"
#include "app/view/scene.h"

//! Draw the model's circles, the record control as its state step left it, the shown knobs and
//! the keyboard's focus ring; only reads.
void drawInstrument(const Model& model, const RecordPicture& record);
//! Whether drawInstrument(model, ...) can draw a pixel in the square (scene.h) with anything
//! but the record control.
bool instrumentReachesBesideRecordControl(const Model& model, const CentreSquare& square);
