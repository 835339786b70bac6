// SPDX-License-Identifier: GPL-3.0-or-later
// Frame trace, a debug setting for measuring start-up and pacing from outside: when
// GYROTONE_FRAME_TRACE names a file, every frame appends "frame monotonic_ns drawing due_ns" to
// it: the time the frame began, on the clock its pacing keeps (a time taken after the drawing
// would also measure how much there was to draw), what the frame showed, and when it was due
// (so that began - due is how late it began). What it showed: "whole" (drawn and swapped),
// "button" (only the square around the record button drawn and shown), "skipped" (the picture
// on screen was still right), "late" (it began late and left out its drawing) or "hidden" (the
// window was unmapped or fully covered). Every frame runs its state steps, drawn or not. When
// GYROTONE_VOICE_TRACE names a file, every second's first frame appends "frame voices", the voices
// all knobs' synthesizers play, for watching long runs.
#pragma once

#include <cstdint>

//! What a frame showed.
enum class FrameDrawing { whole, button, skipped, late, hidden };

//! The word the trace writes for drawing.
const char* frameDrawingName(FrameDrawing drawing);

//! Record that frame number frame, due at dueNs and begun at beganNs (monotonic), has run and
//! what it showed (nothing when the trace is off).
void frameTraceRecord(int32_t frame, int64_t beganNs, FrameDrawing drawing, int64_t dueNs);
