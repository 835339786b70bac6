// SPDX-License-Identifier: GPL-3.0-or-later
// Frame trace (see frame_trace.h). The file is fully buffered and flushed once a second, so the
// trace costs the frame one formatted write into memory.
#include "app/shell/frame_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/model/beat.h"
#include "app/shell/pacing.h"
#include "knobs/knob_grid.h"
#include "state/report.h"

namespace {

// A trace that cannot be written is said once, and the program runs on without it.
FILE* openNamedBy(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') return nullptr;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        report(std::string("cannot write ") + variable + " to " + path + ": " +
               std::strerror(errno) + " (no trace)");
    }
    return file;
}

FILE* traceFile() {
    static FILE* file = openNamedBy("GYROTONE_FRAME_TRACE");
    return file;
}

// The voice trace: once a second, "frame voices" with the voices all synthesizers play.
FILE* voiceFile() {
    static FILE* file = openNamedBy("GYROTONE_VOICE_TRACE");
    return file;
}

}  // namespace

const char* frameDrawingName(FrameDrawing drawing) {
    switch (drawing) {
        case FrameDrawing::whole:
            return "whole";
        case FrameDrawing::button:
            return "button";
        case FrameDrawing::skipped:
            return "skipped";
        case FrameDrawing::late:
            return "late";
        case FrameDrawing::hidden:
            return "hidden";
    }
    return "?";
}

void frameTraceRecord(int32_t frame, int64_t beganNs, FrameDrawing drawing, int64_t dueNs) {
    if (FILE* v = voiceFile(); v != nullptr && frame % kFramesPerSecond == 0) {
        std::fprintf(v, "%d %d\n", frame, soundActiveVoices());
        std::fflush(v);
    }
    FILE* f = traceFile();
    if (f == nullptr) return;
    std::fprintf(f, "%d %lld %s %lld\n", frame, static_cast<long long>(beganNs),
                 frameDrawingName(drawing), static_cast<long long>(dueNs));
    // The first frame is flushed at once: it marks the end of start-up.
    if (frame == 0 || frame % kFramesPerSecond == 0) std::fflush(f);
}
