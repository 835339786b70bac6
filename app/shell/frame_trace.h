// SPDX-License-Identifier: GPL-3.0-or-later
// Frame trace, a debug setting for measuring start-up and pacing from outside: when
// GYROTONE_FRAME_TRACE names a file, every frame appends "frame monotonic_ns drawing" to it:
// the time the frame began, on the clock its pacing keeps (drawn or not, every frame begins on
// time; a time taken after the drawing would also measure how much there was to draw), and
// what the frame showed: "whole" (drawn and swapped), "button" (only the
// square around the record button drawn and shown) or "skipped" (the picture on screen was
// still right). Every frame runs its state steps, drawn or not. When GYROTONE_VOICE_TRACE names a
// file, every second's first frame appends "frame voices", the voices all knobs' synthesizers
// play, for watching long runs.
#pragma once

#include <cstdint>

//! What a frame showed.
enum class FrameDrawing { whole, button, skipped };

//! The word the trace writes for drawing.
const char* frameDrawingName(FrameDrawing drawing);

//! Record that frame number frame, begun at beganNs (monotonic), has run and what it showed
//! (nothing when the trace is off).
void frameTraceRecord(int32_t frame, int64_t beganNs, FrameDrawing drawing);
