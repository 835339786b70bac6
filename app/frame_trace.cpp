// Frame trace (see frame_trace.h). The file is fully buffered and flushed once a second, so the
// trace costs the frame one formatted write into memory.
#include "frame_trace.h"

#include <cstdio>
#include <cstdlib>

#include "pacing.h"

namespace {

FILE* traceFile() {
    static FILE* file = [] {
        const char* path = std::getenv("GYROTONE_FRAME_TRACE");
        return (path != nullptr && *path != '\0') ? std::fopen(path, "w") : nullptr;
    }();
    return file;
}

}  // namespace

void frameTraceRecord(int32_t frame) {
    FILE* f = traceFile();
    if (f == nullptr) return;
    std::fprintf(f, "%d %lld\n", frame, static_cast<long long>(monotonicNow()));
    // The first frame is flushed at once: it marks the end of start-up.
    if (frame == 0 || frame % kFramesPerSecond == 0) std::fflush(f);
}
