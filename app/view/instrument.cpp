// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's drawing (see instrument.h).
#include "app/view/instrument.h"

#include <cstddef>

#include "app/model/focus.h"
#include "app/view/knob_view.h"

// The knobs come last so that they lie over the rings and the record control, and the focus
// ring over them. The rings are circleGenerateFunc's, which highlights by the program's step
// count.
void drawInstrument(const Model& model, const RecordPicture& record) {
    const int circles = static_cast<int>(model.settings.circles);
    circleGenerateFunc(circles, model.transport.circle);
    drawRecordControl(record);
    const std::size_t shown = model.grid.shown(circles);
    for (std::size_t i = 0; i < shown; ++i) render(model.grid[i]);
    if (const SoundControlNobs* focused = focusedKnob(model)) renderFocusRing(*focused);
}

bool instrumentReachesBesideRecordControl(const Model& model, const CentreSquare& square) {
    const int circles = static_cast<int>(model.settings.circles);
    if (circlesReach(circles, square)) return true;
    const std::size_t shown = model.grid.shown(circles);
    for (std::size_t i = 0; i < shown; ++i)
        if (knobReaches(model.grid[i], square)) return true;
    const SoundControlNobs* focused = focusedKnob(model);
    return focused != nullptr && focusRingReaches(*focused, square);
}
