// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV export's render: the knobs' own synthesizers, driven by the export's timeline instead
// of a sound card, one frame of the sequencer at a time.
//
// Each synthesizer is rendered as the knobs' shared output renders it: its effects mixed into
// its dry pair, all knobs added up in grid order, a knob whose sound has died away skipped.
// FluidSynth starts a voice on its next block of 64 samples; a knob that was silent is woken
// on a block boundary at the note's sample, so a note after silence starts on its frame's first
// sample. The same notes on the same new synthesizers give the same samples on every run.
#pragma once

#include <fluidsynth.h>

#include <functional>
#include <string>
#include <vector>

#include "app/export/export_timeline.h"

// What the render hands on: n sample frames of left and right at the output's rate.
using RenderSink = std::function<void(const float* left, const float* right, int n)>;

// Render threads beside the caller: as many as the machine has to spare.
inline constexpr int kRenderHelpersOfThisMachine = -1;

//! Render the timeline t on synths (one per knob in grid order, each new or left by a render
//! before; empty handles stay silent) frame by frame into sink: t.frames frames of 1/60 s, on
//! the caller and helpers threads beside it. The samples do not depend on the helpers.
void renderTimeline(const Timeline& t, const std::vector<fluid_synth_t*>& synths,
                    const RenderSink& sink, int helpers = kRenderHelpersOfThisMachine);
//! Render t on synths (with helpers as for renderTimeline) into a 44.1 kHz stereo 16-bit WAV
//! file at path, whole or not at all; false with the reason in *error.
bool renderWavFile(const Timeline& t, const std::vector<fluid_synth_t*>& synths,
                   const std::string& path, std::string* error,
                   int helpers = kRenderHelpersOfThisMachine);
