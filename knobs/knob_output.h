// SPDX-License-Identifier: GPL-3.0-or-later
// The one audio output that plays every knob's synthesizer.
//
// Each knob keeps a synthesizer of its own, but they share one output stream: PulseAudio mixes
// at most 32 streams into a sink and silently leaves out the rest, so 36 outputs of their own
// would keep the last knobs of the grid mute. One stream also costs the sound server one
// client's work instead of 36.
//
// Notes are timestamped. A knob posts its note with the time of the frame that played it; the
// output's audio thread starts the note at that time plus a fixed latency, on its own sample
// clock, so the tempo does not wobble with the period the output happens to be rendering.
//
// Idle, the output rests (knob_stream.h): once it is not kept awake, no note waits and every
// synthesizer has fallen silent, its release and effects tails included. A note or keepAwake
// wakes it.
#pragma once

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "knobs/knob_stream.h"
#include "knobs/render_crew.h"
#include "state/spsc_queue.h"

class KnobOutput final : public KnobStream::Source {
  public:
    //! An output for synths (empty handles are left out), rendered by the audio thread and
    //! helper threads; nothing plays until open().
    explicit KnobOutput(std::vector<fluid_synth_t*> synths,
                        int helpers = RenderCrew::helpersForThisMachine());
    //! Stop the output: the stream goes first, since its thread renders the synthesizers.
    ~KnobOutput();
    KnobOutput(const KnobOutput&) = delete;
    KnobOutput& operator=(const KnobOutput&) = delete;

    //! Open the output: from now on the stream's audio thread renders the synthesizers, mixed,
    //! and knobs' notes go through this output. False when no output could be opened; that is
    //! reported once on standard error.
    bool open();
    //! Play through a host that calls mix() once per period itself (the JACK output) instead of
    //! an audio driver: from now on the knobs' notes go through this output, each started
    //! latencyNs after its time on the clock the host hands to mix().
    void openHosted(int64_t latencyNs);
    //! Whether an output is open.
    bool running() const { return stream_.running() || hosted_; }

    //! Queue a note-on (velocity > 0) or note-off (velocity 0) for synth, due at dueNs on the
    //! monotonic clock, and wake the output if it rests. Main thread only. False when the queue
    //! is full.
    bool post(fluid_synth_t* synth, int note, int velocity, int64_t dueNs);
    //! Whether a note may come at any moment (the sequencer runs): while true the output stays
    //! awake, and true wakes a resting one at once, so the first note finds it running. Main
    //! thread only.
    void keepAwake(bool awake);
    //! Whether the output has nothing to play until told otherwise: not kept awake, no note
    //! waiting and every synthesizer asleep. Audio thread, or a test driving mix().
    bool quiet() const;

    //! Mix frames of every synthesizer into left and right (overwritten), starting the notes
    //! that fall due in this block at their place in it. nowNs is the time of the call. This is
    //! what the audio thread runs for each period; tests call it directly.
    void mix(int frames, float* left, float* right, int64_t nowNs);

    //! No stream plays (its server is gone): end every sound and let the notes due by nowNs
    //! go unplayed, so that the queue never fills and nothing stale sounds when a stream plays
    //! again; the next mix() starts its timing afresh. On the thread that calls mix(), or the
    //! one that stands in for it while no stream runs.
    void silence(int64_t nowNs) override;
    //! The host came back at another sample rate: the note timing goes on at hz, and the
    //! synthesizers, which keep their own rate, are tuned so that every note keeps its pitch.
    //! Only while nothing calls mix() (the host's renderer is stopped).
    void changeRate(double hz);
    //! The session stopped at stopNs: as silence(stopNs), and a note-on stamped by throughNs
    //! that comes later still is let go unplayed: it belongs to a step foretold, or struck
    //! again, before the sequencer knew of the stop. On the thread that calls mix().
    void takeBack(int64_t stopNs, int64_t throughNs);

    //! Fixed delay from a note's time to its start in the output, in nanoseconds: on the audio
    //! driver all but one period of the output's buffer and a margin for the audio thread's
    //! wake-up, so a note is never late for its block; on a host, the delay it asked for.
    int64_t latencyNs() const { return latencyNs_; }
    //! Notes that arrived after their place had been rendered, and were started at once.
    uint64_t lateNotes() const { return late_.load(std::memory_order_relaxed); }

    //! The open output the knobs send their notes to, or nullptr (then they call the
    //! synthesizer directly, as tests that render offline do).
    static KnobOutput* playing() { return playing_; }
    //! Told at the start of every period the output's own audio thread renders (a host's
    //! periods are its own to tell): the period's frames and latencyNs(). It runs on the audio
    //! thread and must not block; what it reads is handed over by the release of setting it.
    using PeriodHook = void (*)(int frames, int64_t latencyNs);
    static void setPeriodHook(PeriodHook hook) {
        periodHook_.store(hook, std::memory_order_release);
    }
    //! The clock notes are stamped with: the program sets the time of the frame being drawn.
    static void setNoteClock(int64_t (*clock)()) { noteClock_ = clock; }
    static int64_t noteTime() { return noteClock_(); }
    //! The sample rate of the knobs' synthesizers and their output: set before the grid is
    //! built when the output's host runs at a rate of its own (a JACK server's).
    static void setSampleRate(double hz) { sampleRate_ = hz; }
    static double sampleRate() { return sampleRate_; }

  private:
    struct NoteEvent {
        fluid_synth_t* synth;
        int note;
        int velocity;
        int64_t dueNs;
    };
    // A note of the stretch being rendered: its synthesizer and its place in the stretch.
    struct StretchNote {
        std::size_t synth;
        int offset;
        int note;
        int velocity;
    };
    static constexpr std::size_t kQueueSize = 4096;  // a power of two; a frame posts at most 72

    // The stream's source, on its audio thread.
    void render(int frames, float* left, float* right) override;
    bool mayRest() override { return quiet(); }
    void resumed() override { clockSet_ = false; }

    static void renderJob(void* self, int job);
    void follow(int64_t nowNs);
    void takeDueNotes(int frames);
    void renderStretch(int frames, float* left, float* right);
    void renderSynth(std::size_t i);
    void process(std::size_t i, int from, int to);

    std::vector<fluid_synth_t*> synths_;
    // Per synthesizer: asleep once a whole stretch came out silent with no voice left, so its
    // reverb and chorus tails have died away; a note wakes it. The loudest sample it gave in
    // the stretch decides.
    std::vector<char> asleep_;
    std::vector<float> peak_;
    // Each synthesizer renders into a pair of its own, so the crew's threads share nothing
    // while they work, and the mix adds the pairs up in the same order whoever rendered them.
    std::vector<float> lanes_;
    std::vector<std::size_t> awake_;         // the synthesizers rendered in this stretch
    std::vector<StretchNote> stretchNotes_;  // the notes due in it, in the order posted
    int stretchFrames_ = 0;
    std::atomic<bool> keptAwake_{false};
    bool hosted_ = false;

    // Single producer (main thread), single consumer (audio thread): neither side ever waits
    // for the other.
    SpscQueue<NoteEvent, kQueueSize> queue_;

    // Sample clock of the output against the monotonic clock, audio thread only: clockNs_ is the
    // time of the first sample of the block being rendered, followed slowly so that the
    // scheduling jitter of single wake-ups does not move notes, while drift over hours still does.
    // It starts afresh with the stream's first block and with the first after each rest.
    double rate_ = 44100.0;
    double madeAt_ = 44100.0;  // the synthesizers' own rate, which they keep
    // The tuning slot a rate's tuning is kept in (FluidSynth's tuning bank and program).
    static constexpr int kRateTuningBank = 0;
    static constexpr int kRateTuningProgram = 0;
    double clockNs_ = 0.0;
    bool clockSet_ = false;
    int64_t latencyNs_ = 0;
    std::atomic<uint64_t> late_{0};
    int64_t takenBackNs_ = INT64_MIN;  // note-ons stamped by then are not played (takeBack)

    RenderCrew crew_;
    // Last, so that its thread is stopped before anything it renders with goes.
    KnobStream stream_{*this};

    static KnobOutput* playing_;
    static int64_t (*noteClock_)();
    static std::atomic<PeriodHook> periodHook_;
    static double sampleRate_;
};
