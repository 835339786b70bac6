// Frame trace, a debug setting for measuring start-up and pacing from outside: when
// GYROTONE_FRAME_TRACE names a file, every frame appends "frame monotonic_ns" to it. When
// GYROTONE_VOICE_TRACE names one, every second's first frame appends "frame voices", the voices
// all knobs' synthesizers play, for watching long runs.
#pragma once

#include <cstdint>

//! Record that frame number frame has been swapped out (nothing when the trace is off).
void frameTraceRecord(int32_t frame);
