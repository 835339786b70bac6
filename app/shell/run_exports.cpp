// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's exports (see run_exports.h).
#include "app/shell/run_exports.h"

#include <cstdio>
#include <string>

#include "app/export/export_command.h"
#include "app/export/export_timeline.h"
#include "app/export/offline_render.h"
#include "app/files/pattern.h"
#include "state/report.h"

namespace {

// Flushed at once, so that a finished file is named even into a pipe, before the next export
// starts or fails.
void sayExported(const std::string& path) {
    std::printf("exported %s\n", path.c_str());
    std::fflush(stdout);
}

}  // namespace

int runExports(const Options& options) {
    Pattern p;
    std::string error;
    // A missing file fails here, while patternSessionOpen accepts one. It is the case that leaves
    // error empty, so the reason is filled in below.
    if (loadPatternFile(options.pattern, &p, &error) != PatternLoad::loaded) {
        if (error.empty()) error = options.pattern + ": no such file";
        report(error);
        return 2;
    }
    const int passes = options.passes != 0 ? options.passes : kExportDefaultPasses;
    // MIDI goes first: if it fails, the WAV is not tried. If the WAV fails, the status is 1 though
    // the MIDI file is already written and named.
    if (!options.midiOut.empty()) {
        if (!exportPatternMidi(p, passes, options.midiOut, &error)) {
            report(error);
            return 1;
        }
        sayExported(options.midiOut);
    }
    if (!options.wavOut.empty()) {
        if (!exportPatternWav(p, passes, options.wavOut, kRenderHelpersOfThisMachine, &error)) {
            report(error);
            return 1;
        }
        sayExported(options.wavOut);
    }
    return 0;
}
