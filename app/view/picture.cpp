// SPDX-License-Identifier: GPL-3.0-or-later
// The picture a frame shows, told from state (see picture.h).
#include "app/view/picture.h"

#include <algorithm>

#include "app/model/focus.h"
#include "app/view/scene.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"

namespace {

// Everything but the record button's radius.
bool sameButForButton(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.circles != b.circles ||
        a.litRing != b.litRing || a.recording != b.recording || a.radar != b.radar ||
        a.knobCount != b.knobCount || a.focusKnob != b.focusKnob || a.message != b.message ||
        a.helpCard != b.helpCard)
        return false;
    // The counts were found equal above, so both ranges have the same length. Entries past
    // knobCount are not compared: a leftover there cannot force a redraw.
    return std::equal(a.knobs.begin(), a.knobs.begin() + static_cast<std::ptrdiff_t>(a.knobCount),
                      b.knobs.begin());
}

}  // namespace

Redraw redrawFor(const Picture& shown, const Picture& next) {
    // Checking next alone would miss the frame that leaves record mode or stops the sweep. There
    // the flag differs from shown's, so the comparison gives one more whole draw, which clears the
    // stop square or the sweep.
    if (next.recording || next.radar || !sameButForButton(shown, next)) return Redraw::whole;
    // Reached only with all else equal: a radius going from 0.30 to 0.31 gives button, but with a
    // new message as well the line above has already returned whole.
    return shown.buttonRadius == next.buttonRadius ? Redraw::none : Redraw::button;
}

Picture currentPicture(const Model& model, const RecordPicture& record, const RadarPicture& radar,
                       const OverlayPicture& overlay) {
    const int circles = static_cast<int>(model.settings.circles);
    Picture p;
    p.width = g_width;
    p.height = g_height;
    p.circles = model.settings.circles;
    p.litRing = highlightedRing(model);
    // Phase, turn and samples stay out: recordControlStep advances the phase even when not
    // recording, so comparing it would make idle frames differ.
    p.recording = record.recording;
    p.radar = radar.shown;
    // In record mode the button is not drawn, and its radius must not count as a change.
    p.buttonRadius = record.recording ? 0.0f : record.buttonRadius;
    // The cap keeps the loop below inside p.knobs, which holds kGridKnobs entries.
    p.knobCount = std::min(model.grid.shown(circles), kGridKnobs);
    for (std::size_t i = 0; i < p.knobCount; ++i) {
        const SoundControlNobs& knob = model.grid[i];
        p.knobs[i] = {knob.pitch, knob.alpha, knob.radius, knob.playsTake};
    }
    p.focusKnob = focusedKnob(model) ? focusedIndex(model) : -1;
    p.message = overlay.message;
    p.helpCard = overlay.helpCard;
    return p;
}
