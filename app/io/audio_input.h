// SPDX-License-Identifier: GPL-3.0-or-later
// Audio input: the duplex stream on the default devices and the capture hand-over to the frame.
// All RtAudio calls of the program live in audio_input.cpp.
#pragma once

#include <RtAudio.h>

#include <cstddef>

#include "app/io/capture.h"  // the frame's side: captureAcquire()

//! Create the audio object, choose the default devices, open a stream on them (duplex, else input
//! only) to check them, print the latency line and close the stream again; create the capture
//! buffer. False, having said so, when the machine has no audio device; an input that cannot
//! be opened is reported once and leaves the buffer silent.
bool audioInputOpen();
//! Run mainLoop, then close the stream if it is open. Returns main's exit status.
int audioInputRun(void (*mainLoop)());
//! Main thread, once per frame: the stream runs while `recording` is true and is closed
//! otherwise, so the input device is held only in record mode; print the stream's latest
//! warning, and close the stream when it fails faster than blocks of audio come (the sound
//! server has gone away) until record mode is entered anew. The stream opens on the server
//! there is when record mode goes on: where the devices chosen before are not there, on its
//! default devices of now.
void audioInputWatch(bool recording);
//! Create the capture buffer for blocks of `samples` samples from an input of `inputChannels`
//! channels (any count, of which the first two are kept); audioInputOpen calls it between opening
//! and starting the stream.
void audioInputPrepare(std::size_t samples, unsigned int inputChannels);
//! The stream callback: copies the input block into the capture buffer, writes silence.
int callme(void* outputBuffer, void* inputBuffer, unsigned int nBufferFrames, double streamTime,
           RtAudioStreamStatus status, void* userData);
