// Audio input: the duplex stream on the default devices and the capture hand-over to the frame.
// All RtAudio calls of the program live in audio_input.cpp.
#pragma once

#include <RtAudio.h>

#include <cstddef>

#include "app/capture.h"  // the frame's side: captureAcquire()

//! Create the audio object, check devices, open the duplex stream, create the capture buffer and
//! print the latency line. Ends the process with status 1 on failure.
void audioInputOpen();
//! Start the stream, run mainLoop, stop and close the stream. Returns main's exit status.
int audioInputRun(void (*mainLoop)());
//! Main thread, once per frame: print the stream's latest warning, and close the stream when it
//! fails faster than blocks of audio come (the sound server has gone away).
void audioInputWatch();
//! Create the capture buffer for blocks of `samples` samples from an input of `inputChannels`
//! channels (1 or 2); audioInputOpen calls it between opening and starting the stream.
void audioInputPrepare(std::size_t samples, unsigned int inputChannels);
//! The stream callback: copies the input block into the capture buffer, writes silence.
int callme(void* outputBuffer, void* inputBuffer, unsigned int nBufferFrames, double streamTime,
           RtAudioStreamStatus status, void* userData);
