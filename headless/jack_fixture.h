// SPDX-License-Identifier: GPL-3.0-or-later
// JACK for the end-to-end tests: a private server with the dummy backend (no sound card), and a
// client of the tests that records what reaches its audio and MIDI inputs, every sample and
// event on the server's frame clock.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

//! jackd -d dummy under a name of its own, so that suites running at once never meet; a client
//! reaches it the way a user picks one of several servers, by JACK_DEFAULT_SERVER.
class JackServer {
  public:
    //! The rate and period of a musician's usual set-up: 48 kHz, 256 frames (5.3 ms).
    static constexpr int kRate = 48000;
    static constexpr int kPeriod = 256;

    //! Start the server, its log in dir/jackd-NAME.log, and wait until it takes clients.
    explicit JackServer(const std::string& dir);
    //! The same at another rate and period, as a user sets up a server for low latency.
    JackServer(const std::string& dir, int rate, int period);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ok() const { return ok_; }
    //! Why the last start failed: what libjack said to the probe, and the server's log (a
    //! machine whose JACK registry is full, "Too many servers already active", starts none).
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    //! What a client's environment names the server by.
    EnvVars env() const { return {{"JACK_DEFAULT_SERVER", name_}}; }
    //! The server's process, for measuring it.
    pid_t pid() const { return proc_.pid(); }
    //! The last lines of the server's log, for a test that failed on it.
    std::string logTail(int lines = 15) const;
    //! Stop the server's process, and let it go on: a server that stalls.
    void pause();
    void resume();
    //! Kill the server at once, as a crash would.
    void kill();
    //! Start the killed server again under the same name, as a user restarts one, at the rate
    //! and period given; true once it takes clients again.
    bool startAgain(int rate = kRate, int period = kPeriod);
    //! Kill the server, let the tests' clients of it go (letGo: a crash leaves them on a server
    //! that is gone), and start it again goneMs later at rate and period; when it took clients
    //! again, on the monotonic clock, or -1 if it did not.
    int64_t restart(int goneMs, const std::function<void()>& letGo = {}, int rate = kRate,
                    int period = kPeriod);
    //! A name no server of this machine runs under.
    static std::string unusedName();
    //! Whether a server runs under name and takes a client.
    static bool answers(const std::string& name);

  private:
    bool start();
    bool stop();
    Process proc_;
    std::string dir_;
    std::string name_;
    bool ok_ = false;
    std::string why_;
    bool killed_ = false;
    int rate_ = kRate;
    int period_ = kPeriod;
};

//! A MIDI event as the tests' client received it.
struct MidiIn {
    int64_t frame;  // on the server's frame clock
    int size;
    uint8_t bytes[3];
};

//! A client of the tests on a server: stereo audio and MIDI inputs, recorded while asked to.
class JackTap {
  public:
    //! A client "gyrotone-tap" on the server named server, with room for seconds of audio.
    JackTap(const std::string& server, int seconds);
    ~JackTap();
    JackTap(const JackTap&) = delete;
    JackTap& operator=(const JackTap&) = delete;

    bool ok() const { return client_ != nullptr; }
    //! Why the tap is not ok: the step that failed, libjack's status and its last complaints.
    const std::string& why() const { return why_; }
    double rate() const;
    int period() const;
    //! Full names of the server's ports matching regex pattern with the given flags.
    std::vector<std::string> ports(const std::string& pattern, unsigned long flags = 0) const;
    //! The port's type ("32 bit float mono audio", "8 bit raw midi"), or "" without the port.
    std::string portType(const std::string& port) const;
    //! The ports port is connected to.
    std::vector<std::string> connections(const std::string& port) const;
    //! Wait until a port of that name exists.
    bool waitForPort(const std::string& port, int timeoutMs) const;
    //! Connect the inputs to those ports ("" leaves an input unconnected).
    bool connect(const std::string& left, const std::string& right, const std::string& midi);
    //! The same for a client whose ports may be there before it is active again (a program
    //! rejoining a server registers its ports, then activates): until the server takes each
    //! connection, for up to timeoutMs.
    bool connectWithin(const std::string& left, const std::string& right, const std::string& midi,
                       int timeoutMs);

    //! Record from the next period on; stop() ends it and the recordings can be read.
    void record();
    void stop();
    //! Samples of each input, from the first recorded frame.
    std::vector<float> left() const;
    std::vector<float> right() const;
    //! Frame of the first recorded sample.
    int64_t firstFrame() const { return firstFrame_; }
    //! When the first recorded sample passed the server, on the monotonic clock: the start of
    //! its period, to a period's jitter.
    int64_t firstFrameNs() const { return firstFrameNs_.load(std::memory_order_acquire); }
    std::vector<MidiIn> midi() const;
    //! The transport as each recorded period began: its first frame, the transport's, and the
    //! beat from bar 1 a timebase master gives (-1 without one).
    struct TransportAt {
        int64_t frame;
        int64_t transportFrame;
        bool rolling;
        double beat;
    };
    std::vector<TransportAt> transport() const;

  private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    std::string why_;
    jack_port_t* inL_ = nullptr;
    jack_port_t* inR_ = nullptr;
    jack_port_t* inMidi_ = nullptr;
    std::vector<float> left_, right_;
    std::vector<MidiIn> events_;
    std::atomic<bool> recording_{false};
    std::atomic<std::size_t> samples_{0};
    std::atomic<std::size_t> eventCount_{0};
    std::vector<TransportAt> transport_;
    std::atomic<std::size_t> transportCount_{0};
    int64_t firstFrame_ = -1;
    std::atomic<int64_t> firstFrameNs_{0};
};

//! A MIDI message to send at a frame after the start of a play() script.
struct MidiOut {
    int64_t frame;
    int size;
    uint8_t bytes[3];
};

//! A MIDI clock source of the tests: a client "gyrotone-clock" with a port midi_out that sends a
//! script of messages each on its frame, as a drum machine or a DAW sends its clock.
class JackClockSender {
  public:
    explicit JackClockSender(const std::string& server);
    ~JackClockSender();
    JackClockSender(const JackClockSender&) = delete;
    JackClockSender& operator=(const JackClockSender&) = delete;

    bool ok() const { return client_ != nullptr; }
    //! Connect midi_out to port.
    bool connect(const std::string& port);
    //! Send script (frames from the next period's first frame, in order) from now on; once.
    void play(std::vector<MidiOut> script);
    //! The server frame the script's frame 0 fell on; -1 before it started.
    int64_t startFrame() const { return start_.load(std::memory_order_acquire); }
    //! Whether every message has been sent.
    bool done() const {
        return sent_.load(std::memory_order_acquire) == script_.size() && playing_;
    }

    //! A script: Start, then pulses at bpm for beats beats from frame `at` at rate (the Start a
    //! frame before the first pulse); returns the frame after the last pulse.
    static int64_t clockRun(std::vector<MidiOut>& script, int64_t at, double rate, double bpm,
                            double beats);

  private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::vector<MidiOut> script_;
    std::atomic<bool> playing_{false};
    std::atomic<int64_t> start_{-1};
    std::atomic<std::size_t> sent_{0};
};

//! A client "gyrotone-stopper" that stops the transport itself, from its process callback, on
//! the period that leaves a set time before the timebase master's next beat: a stop on an exact
//! frame, as a DAW's stop button lands on one, between a step the program has foretold and its
//! beat.
class JackTransportStopper {
  public:
    explicit JackTransportStopper(const std::string& server);
    ~JackTransportStopper();
    JackTransportStopper(const JackTransportStopper&) = delete;
    JackTransportStopper& operator=(const JackTransportStopper&) = delete;

    bool ok() const { return client_ != nullptr; }
    //! Once the transport rolls past beat afterBeat (from bar 1, 0 the first), stop it so that
    //! it stands from a frame at least beforeFrames and less than a period more before a beat.
    void arm(double afterBeat, int64_t beforeFrames);
    //! The first frame on which the transport stood after the stop; -1 before.
    int64_t stoppedAt() const { return stoppedAt_.load(std::memory_order_acquire); }
    //! The frame of the beat the stop came before, as the master's beats were heading; -1
    //! before the stop was asked for.
    int64_t beatFrame() const { return beatFrame_.load(std::memory_order_acquire); }

  private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    std::atomic<bool> armed_{false};
    double afterBeat_ = 0.0;
    int64_t beforeFrames_ = 0;
    // The callback's own: the last rolling period's first frame and beat.
    int64_t lastFrame_ = -1;
    double lastBeat_ = -1.0;
    bool asked_ = false;
    std::atomic<int64_t> beatFrame_{-1};
    std::atomic<int64_t> stoppedAt_{-1};
};

}  // namespace e2e
