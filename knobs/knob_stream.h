// SPDX-License-Identifier: GPL-3.0-or-later
// The stream the knobs' output plays through, and its rest.
//
// Idle, a stream of silence would keep the sound server waking every period to mix it. So the
// stream rests once its source has had nothing to play for a second: it stays open but paused (the
// PulseAudio and PipeWire plugins of ALSA cork it, and the server lets its sink sleep), and a
// wake-up resumes it where it stopped. Reopening a stream instead makes the server wait up to
// seconds before it plays the new one, far too late for the first note.
//
// A stream whose server goes away (a PulseAudio or PipeWire restarted) is opened again, on the
// stream's own thread, about once a second until the server is back: then it plays on the
// server's default device again. The loss and the return are each said once on standard error.
//
// On Linux the stream is ALSA's default device written by a thread of its own
// (knob_stream_alsa.cpp); elsewhere it is FluidSynth's audio driver, which never rests
// (knob_stream_fluid.cpp). kKnobAudio (knob_audio.h) sets both up.
#pragma once

#include <cstdint>
#include <memory>

class KnobStream {
  public:
    //! What the stream plays; called on the stream's own thread only.
    class Source {
      public:
        //! Render frames into left and right (overwritten). Never blocks or allocates.
        virtual void render(int frames, float* left, float* right) = 0;
        //! Whether there is nothing to play until the next wake-up.
        virtual bool mayRest() = 0;
        //! The stream resumes after a rest: the next block starts its timing afresh.
        virtual void resumed() = 0;
        //! The stream is down, waiting for its server: nothing is heard, so every sound ends
        //! and the notes due by nowNs (monotonic) go unplayed. Called now and then until the
        //! stream is back, then resumed().
        virtual void silence(int64_t nowNs) = 0;

      protected:
        ~Source() = default;
    };

    explicit KnobStream(Source& source);
    //! Stop the thread first, then close the device.
    ~KnobStream();
    KnobStream(const KnobStream&) = delete;
    KnobStream& operator=(const KnobStream&) = delete;

    //! Open the device at sampleRate (Hz) and start playing. False when it could not be opened;
    //! that is said once on standard error. Once open, a device that fails is opened again
    //! until the stream ends.
    bool open(double sampleRate);
    bool running() const;
    //! Resume a resting stream at once (any thread; never blocks). Nothing when it plays.
    void wake();

  private:
    struct Device;
    Source& source_;
    std::unique_ptr<Device> device_;
};
