// The exports (see export_command.h).
#include "app/export/export_command.h"

#include <omp.h>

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
    for (const auto& knob : knobs) {
        if (!knob->synth || fluid_synth_sfcount(knob->synth) == 0) {
            *error = "the sounds in " + soundFolder() + " cannot be loaded";
            return false;
        }
    }
    return true;
}

}  // namespace

bool exportPatternWav(const Pattern& p, int passes, const std::string& out, int helpers,
                      std::string* error) {
    const auto knobs = spareKnobs(kRays, static_cast<int>(kMaxCircles));
    if (!allSounding(knobs, error)) return false;
    std::vector<fluid_synth_t*> synths;
    for (const auto& knob : knobs) synths.push_back(knob->synth);
    const Timeline t = exportTimeline(p, passes);
    return renderWavFile(t, synths, out, error, helpers);
}

bool exportPatternMidi(const Pattern& p, int passes, const std::string& out, std::string* error) {
    return writeMidiExport(out, exportTimeline(p, passes), rayTracks(), error);
}

void readSoundFontsOnOneThread() {
    // FluidSynth reads a SoundFont's samples on an OpenMP team, whose threads then spin on
    // every core for a while: in an export they would take the cores the render needs, for a
    // reading that is over in milliseconds.
    omp_set_num_threads(1);
}
