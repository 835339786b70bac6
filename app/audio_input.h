// Audio input: the duplex stream on the default devices and the capture hand-over to the frame.
// All RtAudio calls of the program live in audio_input.cpp.
#pragma once

#include <RtAudio.h>

#include <cstddef>

#include "app/capture.h"  // the frame's side: captureAcquire()

//! Create the audio object, open a stream on the default input (duplex, else input only), create
//! the capture buffer and print the latency line. Ends the process with status 1 when the machine
//! has no audio device; an input that cannot be opened is reported once and leaves the buffer
//! silent.
void audioInputOpen();
//! Start the stream (if one opened), run mainLoop, stop and close the stream. Returns main's exit
//! status.
int audioInputRun(void (*mainLoop)());
//! Main thread, once per frame: print the stream's latest warning, and close the stream when it
//! fails faster than blocks of audio come (the sound server has gone away).
void audioInputWatch();
//! Create the capture buffer for blocks of `samples` samples from an input of `inputChannels`
//! channels (any count, of which the first two are kept); audioInputOpen calls it between opening
//! and starting the stream.
void audioInputPrepare(std::size_t samples, unsigned int inputChannels);
//! The stream callback: copies the input block into the capture buffer, writes silence.
int callme(void* outputBuffer, void* inputBuffer, unsigned int nBufferFrames, double streamTime,
           RtAudioStreamStatus status, void* userData);
