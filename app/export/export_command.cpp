// SPDX-License-Identifier: GPL-3.0-or-later
// The exports (see export_command.h).
#include "app/export/export_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/export/export_timeline.h"
#include "app/export/midi_file.h"
#include "app/export/offline_render.h"
#include "app/files/take_file.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"
#include "state/ray_sounds.h"
#include "state/report.h"

namespace {

constexpr int kRays = static_cast<int>(kRayCount);

// An export of silence would look like success: a knob whose SoundFont did not load is a
// failure of the export (the knob's own warning has named the file).
bool allSounding(const std::vector<std::unique_ptr<SoundControlNobs>>& knobs, std::string* error) {
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        if (!knobs[i]->synth || fluid_synth_sfcount(knobs[i]->synth) == 0) {
            const std::string path = soundPath(soundFontFile(static_cast<int>(i) % kRays));
            *error = "the sounds in " + path.substr(0, path.rfind('/')) + " cannot be loaded";
            return false;
        }
    }
    return true;
}

// The knobs of p that play a take get it, as the live knobs do; a take that cannot be read is
// named, and its knob plays its ray. Which knobs play a take, in grid order.
std::vector<bool> giveTakes(const Pattern& p,
                            const std::vector<std::unique_ptr<SoundControlNobs>>& knobs) {
    std::vector<bool> plays(knobs.size(), false);
    for (std::size_t i = 0; i < knobs.size() && i < p.take.size(); ++i) {
        if (p.take[i].empty()) continue;
        TakeSound sound;
        std::string error;
        if (readTakeFile(p.take[i], &sound, &error) &&
            knobs[i]->loadTake(takePoints(sound), sound.rate, &error) >= 0) {
            plays[i] = true;
            continue;
        }
        report("take " + p.take[i] + ": " + error + "; the export plays its knob's ray");
    }
    return plays;
}

// A take plays whole as a one-shot: its knob's note-offs never reach its synthesizer.
Timeline withoutTakeReleases(Timeline t, const std::vector<bool>& plays) {
    auto release = [&](const TimelineEvent& e) {
        return !e.on && static_cast<std::size_t>(e.knob) < plays.size() &&
               plays[static_cast<std::size_t>(e.knob)];
    };
    t.events.erase(std::remove_if(t.events.begin(), t.events.end(), release), t.events.end());
    return t;
}

}  // namespace

bool exportPatternWav(const Pattern& p, int passes, const std::string& out, int helpers,
                      std::string* error) {
    bool written = false;
    {
        const auto knobs = spareKnobs(kRays, static_cast<int>(kMaxCircles));
        if (allSounding(knobs, error)) {
            std::vector<fluid_synth_t*> synths;
            for (const auto& knob : knobs) synths.push_back(knob->synth);
            const std::vector<bool> takes = giveTakes(p, knobs);
            written = renderWavFile(withoutTakeReleases(exportTimeline(p, passes), takes), synths,
                                    out, error, helpers);
        }
    }
    // About 40 MB were the synthesizers': the live window may never ask for that much again.
    giveBackFreedMemory();
    return written;
}

bool exportPatternMidi(const Pattern& p, int passes, const std::string& out, std::string* error) {
    return writeMidiExport(out, exportTimeline(p, passes), rayTracks(), error);
}
