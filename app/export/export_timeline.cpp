// SPDX-License-Identifier: GPL-3.0-or-later
// The export's timeline (see export_timeline.h): the sequencer's frames walked as it walks them.
#include "app/export/export_timeline.h"

#include <algorithm>
#include <array>

#include "app/model/beat.h"
#include "knobs/knob_audio.h"
#include "state/layout.h"
#include "state/ray_sounds.h"

namespace {

constexpr int kRays = static_cast<int>(kRayCount);

int keyOf(int pitch) {
    return (pitch >= 1 && pitch <= kPitchCount) ? kPitches[pitch - 1].note : -1;
}

// What each knob has struck and not let go, as the knobs themselves keep it: a note-off goes
// only to a knob that sounds, a note-on to every pitched knob on every frame of its window that
// strikes (each one, or the first alone when the pattern strikes once).
class Player {
  public:
    Player(const Pattern& p, Timeline* t) : pattern_(p), timeline_(t) {}

    void strike(int knob, int64_t frame, int64_t step) {
        const int key = keyOf(pattern_.pitch[static_cast<std::size_t>(knob)]);
        if (key < 0) return;
        timeline_->events.push_back({frame, step, knob, key, true, kNoteVelocity});
        struck_[static_cast<std::size_t>(knob)] = key;
    }

    void release(int knob, int64_t frame, int64_t step) {
        int& key = struck_[static_cast<std::size_t>(knob)];
        if (key < 0) return;
        timeline_->events.push_back({frame, step, knob, key, false, 0});
        key = -1;
    }

  private:
    const Pattern& pattern_;
    Timeline* timeline_;
    std::array<int, kPatternKnobs> struck_ = [] {
        std::array<int, kPatternKnobs> none{};
        none.fill(-1);
        return none;
    }();
};

}  // namespace

void beatWindow(int32_t rate, int32_t* first, int32_t* last) {
    *first = beatWindowFirst(rate);
    *last = beatWindowLast(rate);
}

Timeline exportTimeline(const Pattern& p, int passes) {
    Timeline t;
    const int circles = static_cast<int>(std::clamp<uint32_t>(p.circles, 1, kMaxCircles));
    passes = std::clamp(passes, 1, kExportMaxPasses);
    int32_t first = 0;
    int32_t last = 0;
    beatWindow(p.rate, &first, &last);
    // Struck once, a step's notes come from the first frame of its window alone.
    const int32_t lastStrike = p.strike == StrikeMode::once ? first : last;
    t.stepFrames = int64_t{p.rate} + 1;
    t.steps = int64_t{passes} * circles;
    Player player(p, &t);
    for (int64_t step = 0; step < t.steps; ++step) {
        const int circle = static_cast<int>(step % circles) + 1;
        // The sequence wraps from its last shown circle back to circle 1.
        const int previous = circle > 1 ? circle - 1 : circles;
        for (int32_t count = first; count <= lastStrike; ++count) {
            const int64_t frame = step * t.stepFrames + count;
            // Knob by knob: the previous circle's knob is let go before the current one's strikes.
            for (int k = 0; k < kRays; ++k) {
                player.release((previous - 1) * kRays + k, frame, step);
                player.strike((circle - 1) * kRays + k, frame, step);
            }
        }
    }
    // The export stops the sequencer after its last step, which lets every shown knob go.
    t.endFrame = t.steps * t.stepFrames;
    for (int i = 0; i < circles * kRays; ++i) player.release(i, t.endFrame, t.steps);
    t.frames = t.endFrame + kExportReleaseFrames;
    return t;
}

std::vector<HeldNote> heldNotes(const Timeline& t) {
    struct Open {
        std::size_t note;
        int64_t step;
    };
    std::vector<HeldNote> notes;
    std::array<Open, kPatternKnobs> open{};
    std::array<bool, kPatternKnobs> holding{};
    for (const TimelineEvent& e : t.events) {
        const auto knob = static_cast<std::size_t>(e.knob);
        // Strikes and releases within one step (a single circle lets itself go and strikes
        // again on every frame of its window) make one held note; a later step's release ends it.
        if (e.on && !(holding[knob] && open[knob].step == e.step)) {
            open[knob] = {notes.size(), e.step};
            holding[knob] = true;
            notes.push_back({e.knob, e.key, e.velocity, e.frame, e.frame});
        } else if (!e.on && holding[knob] && open[knob].step < e.step) {
            notes[open[knob].note].endFrame = e.frame;
            holding[knob] = false;
        }
    }
    return notes;
}

int64_t frameToSample(int64_t frame, int sampleRate) {
    return frame * sampleRate / kFramesPerSecond;
}
