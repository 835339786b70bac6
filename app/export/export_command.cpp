// SPDX-License-Identifier: GPL-3.0-or-later
// The exports (see export_command.h).
#include "app/export/export_command.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "app/export/export_timeline.h"
#include "app/export/midi_file.h"
#include "app/export/offline_render.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"
#include "state/ray_sounds.h"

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

}  // namespace

bool exportPatternWav(const Pattern& p, int passes, const std::string& out, int helpers,
                      std::string* error) {
    bool written = false;
    {
        const auto knobs = spareKnobs(kRays, static_cast<int>(kMaxCircles));
        if (allSounding(knobs, error)) {
            std::vector<fluid_synth_t*> synths;
            for (const auto& knob : knobs) synths.push_back(knob->synth);
            written = renderWavFile(exportTimeline(p, passes), synths, out, error, helpers);
        }
    }
    // About 40 MB were the synthesizers': the live window may never ask for that much again.
    giveBackFreedMemory();
    return written;
}

bool exportPatternMidi(const Pattern& p, int passes, const std::string& out, std::string* error) {
    return writeMidiExport(out, exportTimeline(p, passes), rayTracks(), error);
}
