// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's focus (see focus.h).
#include "app/model/focus.h"

#include <algorithm>
#include <cstddef>

#include "knobs/knob_grid.h"
#include "state/ray_sounds.h"

namespace {

// Keeps the focus as a circle counted from 1 and a ray counted from 0, and turns that pair into an
// index into the knob grid. Moves clamp the stored pair to the shown circles before stepping from
// it. The lookups only read it, so keepFocusShown has to run first when fewer circles are shown.
constexpr int32_t kRays = static_cast<int32_t>(kRayCount);

int32_t shownCircles(const Model& m) {
    return std::clamp<int32_t>(static_cast<int32_t>(m.settings.circles), 1,
                               static_cast<int32_t>(kMaxCircles));
}

}  // namespace

void moveFocus(Model model, FocusMove move) {
    Focus& f = model.focus;
    keepFocusShown(model);
    // The first arrow key only shows where the focus stands, so that the user sees it before
    // it moves.
    if (!f.shown) {
        f.shown = true;
        return;
    }
    switch (move) {
        case FocusMove::nextRay:
            f.ray = (f.ray + 1) % kRays;
            break;
        case FocusMove::previousRay:
            // Adding kRays - 1 steps back without a negative remainder: with 6 rays, ray 0 gives 5
            // % 6 = 5.
            f.ray = (f.ray + kRays - 1) % kRays;
            break;
        case FocusMove::outward:
            f.circle = std::min(f.circle + 1, shownCircles(model));
            break;
        case FocusMove::inward:
            f.circle = std::max(f.circle - 1, 1);
            break;
    }
}

void hideFocus(Model model) { model.focus.shown = false; }

void keepFocusShown(Model model) {
    Focus& f = model.focus;
    f.circle = std::clamp(f.circle, 1, shownCircles(model));
    f.ray = std::clamp(f.ray, 0, kRays - 1);
}

int focusedIndex(const Model& model) {
    const Focus& f = model.focus;
    if (!f.shown) return -1;
    // Circles lie one after another in the grid: with 6 rays, circle 2, ray 3 is 1 * 6 + 3 = 9.
    return (f.circle - 1) * kRays + f.ray;
}

SoundControlNobs* focusedKnob(const Model& model) {
    const int i = focusedIndex(model);
    if (i < 0 || static_cast<std::size_t>(i) >= model.grid.size()) return nullptr;
    return &model.grid[static_cast<std::size_t>(i)];
}
