// Audio input: the duplex stream on the default devices and the capture hand-over to the frame.
// All RtAudio calls of the program live in audio_input.cpp.
#pragma once

#include <RtAudio.h>

//! Create the audio object, check devices, open the duplex stream, create the capture buffer and
//! print the latency line. Ends the process with status 1 on failure.
void audioInputOpen();
//! Start the stream, run mainLoop, stop and close the stream. Returns main's exit status.
int audioInputRun(void (*mainLoop)());
//! The stream callback: copies the input block into the capture buffer, writes silence.
int callme(void* outputBuffer, void* inputBuffer, unsigned int nBufferFrames, double streamTime,
           RtAudioStreamStatus status, void* userData);
