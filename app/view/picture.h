// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame's picture shows, told from the state the drawing reads, and how much of the
// picture on screen a new frame has to draw again. Nothing here compares pixels: two frames
// whose pictures are equal here draw the same pixels, because the drawing reads nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/model/model.h"
#include "app/view/overlay.h"
#include "app/view/scene.h"
#include "state/globals.h"
#include "state/ray_sounds.h"

//! How one knob looks: its label (from its pitch) and its disc.
struct KnobLook {
    int pitch = 0;
    float alpha = 0.0f;
    float radius = 0.0f;
    bool take = false;  // it plays a take: the take's mark
    bool operator==(const KnobLook& o) const {
        return pitch == o.pitch && alpha == o.alpha && radius == o.radius && take == o.take;
    }
    bool operator!=(const KnobLook& o) const { return !(*this == o); }
};

//! Knobs of the largest grid: one on every ray of every circle.
constexpr std::size_t kGridKnobs = kMaxCircles * kRayCount;

//! Everything a frame's drawing reads. The labels, the knobs' places and colours and the camera
//! are fixed from start-up and left out.
struct Picture {
    int64_t width = 0;
    int64_t height = 0;
    uint32_t circles = 0;
    int litRing = -1;           // ring drawn highlighted, 0-based; -1 for none
    bool recording = false;     // stop square and waveform: new samples and a turn every frame
    bool radar = false;         // the sweep turns every frame
    float buttonRadius = 0.0f;  // the record button's pulse, when not recording
    std::size_t knobCount = 0;  // knobs drawn, in grid order
    std::array<KnobLook, kGridKnobs> knobs{};  // only the first knobCount are drawn
    int focusKnob = -1;                        // grid index of the focus ring's knob; -1 for none
    std::string message;                       // the bottom line; empty for none
    bool helpCard = false;
};

//! How much of the picture on screen a frame draws again.
enum class Redraw {
    none,    // the same picture: nothing is drawn or shown
    button,  // only the record button's pulse changed: the square around it is drawn again
    whole,   // the whole window is drawn and swapped
};

//! What a frame with picture next must draw over shown, the picture on screen. Record mode and
//! the radar sweep move every frame, so they always draw the whole window.
Redraw redrawFor(const Picture& shown, const Picture& next);

//! The picture the frame's state shows now: the window's size, the model, and what the record
//! control's, the radar's and the overlay's state steps left for the drawing.
Picture currentPicture(const Model& model, const RecordPicture& record, const RadarPicture& radar,
                       const OverlayPicture& overlay);
