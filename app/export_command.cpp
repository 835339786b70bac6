// SPDX-License-Identifier: GPL-3.0-or-later
// The exports (see export_command.h).
#include "app/export_command.h"

#include <omp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/export_timeline.h"
#include "app/midi_file.h"
#include "app/offline_render.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"

namespace {

constexpr int kRays = 6;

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

int say(const char* what, const std::string& path) {
    std::printf("%s %s\n", what, path.c_str());
    std::fflush(stdout);
    return 0;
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

int runExports(const Options& options) {
    // FluidSynth reads a SoundFont's samples on an OpenMP team, whose threads then spin on
    // every core for a while: in an export they would take the cores the render needs, for a
    // reading that is over in milliseconds. The export's readings go on this thread alone.
    omp_set_num_threads(1);
    Pattern p;
    std::string error;
    if (loadPatternFile(options.pattern, &p, &error) != PatternLoad::loaded) {
        if (error.empty()) error = options.pattern + ": no such file";
        std::fprintf(stderr, "gyrotone: %s\n", error.c_str());
        return 2;
    }
    const int passes = options.passes != 0 ? options.passes : kExportDefaultPasses;
    if (!options.midiOut.empty()) {
        if (!exportPatternMidi(p, passes, options.midiOut, &error)) {
            std::fprintf(stderr, "gyrotone: %s\n", error.c_str());
            return 1;
        }
        say("exported", options.midiOut);
    }
    if (!options.wavOut.empty()) {
        if (!exportPatternWav(p, passes, options.wavOut, kRenderHelpersOfThisMachine, &error)) {
            std::fprintf(stderr, "gyrotone: %s\n", error.c_str());
            return 1;
        }
        say("exported", options.wavOut);
    }
    return 0;
}
