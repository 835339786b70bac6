// SPDX-License-Identifier: GPL-3.0-or-later
// The step source the frames follow (see step_source.h).
#include "app/model/step_source.h"

namespace {

FrameCounterSource s_frameCounter;
StepSource* s_source = &s_frameCounter;  // main thread only

}  // namespace

StepSource& stepSource() { return *s_source; }

void setStepSource(StepSource* source) { s_source = source != nullptr ? source : &s_frameCounter; }
