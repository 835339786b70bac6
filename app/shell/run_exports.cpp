// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's exports (see run_exports.h).
#include "app/shell/run_exports.h"

#include <cstdio>
#include <string>

#include "app/export/export_command.h"
#include "app/export/export_timeline.h"
#include "app/export/offline_render.h"
#include "app/files/export_target.h"
#include "app/files/pattern.h"
#include "app/shell/ending.h"
#include "state/report.h"

namespace {

// Flushed at once, so a finished MIDI file is announced before the WAV export starts, even when
// standard output is a pipe.
void sayExported(const std::string& path) {
    std::printf("exported %s\n", path.c_str());
    std::fflush(stdout);
}

// Why the exports asked for may not be written, or "" when they may; nothing is written when
// one of them may not.
std::string refusal(const Options& options) {
    // With one path for both, the WAV, written second, would replace the MIDI file.
    if (!options.wavOut.empty() && options.wavOut == options.midiOut)
        return options.wavOut + " is named for both exports";
    if (!options.midiOut.empty()) {
        const std::string why = exportRefusal(options.midiOut, options.pattern, ExportKind::midi);
        if (!why.empty()) return why;
    }
    if (!options.wavOut.empty())
        return exportRefusal(options.wavOut, options.pattern, ExportKind::wav);
    return "";
}

}  // namespace

int runExports(const Options& options) {
    Pattern p;
    std::string error;
    // Both targets are checked before the pattern is read, so a refused WAV also stops the MIDI
    // file; a refusal shares status 2 with a failed load.
    if (const std::string why = refusal(options); !why.empty()) {
        report(why);
        return 2;
    }
    endExportsOnSignals();
    if (loadPatternFile(options.pattern, &p, &error) != PatternLoad::loaded) {
        // A load can fail with no text in error; it is then reported as a missing file, since an
        // export has no defaults to fall back on.
        if (error.empty()) error = options.pattern + ": no such file";
        report(error);
        return 2;
    }
    // Zero passes stands for the default count.
    const int passes = options.passes != 0 ? options.passes : kExportDefaultPasses;
    if (!options.midiOut.empty()) {
        if (!exportPatternMidi(p, passes, options.midiOut, &error)) {
            report(error);
            return 1;
        }
        sayExported(options.midiOut);
    }
    if (!options.wavOut.empty()) {
        // A failure here returns 1 with the MIDI file, if asked for, already written and
        // announced.
        if (!exportPatternWav(p, passes, options.wavOut, kRenderHelpersOfThisMachine, &error)) {
            report(error);
            return 1;
        }
        sayExported(options.wavOut);
    }
    return 0;
}
