// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV export's render (see offline_render.h).
#include "app/export/offline_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/export/wav_file.h"
#include "knobs/knob_audio.h"
#include "knobs/render_crew.h"

namespace {

constexpr int kFrameSamples = kWavSampleRate / kFramesPerSecond;  // 735: a frame is whole samples
static_assert(kWavSampleRate % kFramesPerSecond == 0, "a frame must be whole samples");
// FluidSynth renders in blocks of this many samples and starts a voice at the next one.
constexpr int64_t kSynthBlock = 64;
// The knobs' channel: every knob plays channel 0 of its own synthesizer.
constexpr int kChannel = 0;
// Render threads beside the caller: more would wait on each other for the 36 synthesizers.
constexpr int kMaxHelpers = 7;

// One knob's synthesizer in the render.
struct Lane {
    fluid_synth_t* synth = nullptr;
    bool awake = false;
    int64_t rendered = 0;  // samples the synthesizer has made, counted from the first render
};

// Render n samples of the synthesizer with its effects mixed into its dry pair, as the
// knobs' output does, into left and right (overwritten).
void process(Lane& lane, int n, float* left, float* right) {
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    float* dry[2] = {left, right};
    float* fx[4] = {left, right, left, right};
    fluid_synth_process(lane.synth, n, 4, fx, 2, dry);
    lane.rendered += n;
}

// A synthesizer gone quiet is rendered on to the end of its block, silence still, so that the
// note that wakes it starts a block of its own, at the note's sample.
void sleep(Lane& lane, float* scratchLeft, float* scratchRight) {
    const int rest = static_cast<int>((kSynthBlock - lane.rendered % kSynthBlock) % kSynthBlock);
    if (rest > 0) process(lane, rest, scratchLeft, scratchRight);
    lane.awake = false;
}

void send(Lane& lane, const TimelineEvent& e) {
    lane.awake = true;
    if (e.on)
        fluid_synth_noteon(lane.synth, kChannel, e.key, e.velocity);
    else
        fluid_synth_noteoff(lane.synth, kChannel, e.key);
}

// The render, shared out by lane: the synthesizers hear only their own notes, so each job
// renders one lane through a chunk of frames into buffers of its own, frame by frame as the
// sequencer's clock goes, and the mix then adds the lanes frame by frame in grid order. The
// threads share nothing while they render, and they meet once a chunk, not once a frame.
constexpr int64_t kChunkFrames = 30;

struct LaneWork {
    Lane lane;
    std::vector<TimelineEvent> events;  // the lane's own, in the sequencer's order
    std::size_t next = 0;
    std::vector<float> left, right;  // the chunk's samples
    std::vector<char> sounded;       // for each frame of the chunk: whether it was rendered
    float scratch[2][kSynthBlock];
};

struct ChunkRender {
    std::vector<LaneWork> lanes;
    std::vector<std::size_t> used;  // lanes with a synthesizer, in grid order: one job each
    int64_t first = 0;              // the chunk's first frame
    int64_t count = 0;              // its frames

    static void job(void* context, int index) {
        auto* r = static_cast<ChunkRender*>(context);
        r->renderLane(r->lanes[r->used[static_cast<std::size_t>(index)]]);
    }

    void renderLane(LaneWork& w) const {
        for (int64_t f = 0; f < count; ++f) {
            const int64_t frame = first + f;
            // The frame's notes start at its first sample.
            for (; w.next < w.events.size() && w.events[w.next].frame == frame; ++w.next)
                send(w.lane, w.events[w.next]);
            w.sounded[static_cast<std::size_t>(f)] = w.lane.awake;
            if (!w.lane.awake) continue;
            float* l = &w.left[static_cast<std::size_t>(f * kFrameSamples)];
            float* rt = &w.right[static_cast<std::size_t>(f * kFrameSamples)];
            process(w.lane, kFrameSamples, l, rt);
            float peak = 0.0f;
            for (int k = 0; k < kFrameSamples; ++k)
                peak = std::max({peak, std::fabs(l[k]), std::fabs(rt[k])});
            if (peak < kSilencePeak && fluid_synth_get_active_voice_count(w.lane.synth) == 0)
                sleep(w.lane, w.scratch[0], w.scratch[1]);
        }
    }
};

// An export has the machine to itself: every hardware thread but one for the caller helps.
int exportHelpers() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxHelpers);
}

}  // namespace

void renderTimeline(const Timeline& t, const std::vector<fluid_synth_t*>& synths,
                    const RenderSink& sink, int helpers) {
    ChunkRender r;
    r.lanes.resize(synths.size());
    for (std::size_t i = 0; i < synths.size(); ++i) {
        LaneWork& w = r.lanes[i];
        w.lane.synth = synths[i];
        w.left.assign(static_cast<std::size_t>(kChunkFrames * kFrameSamples), 0.0f);
        w.right.assign(w.left.size(), 0.0f);
        w.sounded.assign(static_cast<std::size_t>(kChunkFrames), 0);
    }
    for (const TimelineEvent& e : t.events) {
        const auto knob = static_cast<std::size_t>(e.knob);
        if (knob < r.lanes.size() && r.lanes[knob].lane.synth) r.lanes[knob].events.push_back(e);
    }
    // Lanes without a synthesizer stay silent: they get no job.
    for (std::size_t i = 0; i < r.lanes.size(); ++i)
        if (r.lanes[i].lane.synth) r.used.push_back(i);
    RenderCrew crew(helpers < 0 ? exportHelpers() : helpers);
    float left[kFrameSamples];
    float right[kFrameSamples];
    for (r.first = 0; r.first < t.frames; r.first += kChunkFrames) {
        r.count = std::min(kChunkFrames, t.frames - r.first);
        crew.run(static_cast<int>(r.used.size()), ChunkRender::job, &r);
        for (int64_t f = 0; f < r.count; ++f) {
            std::fill(left, left + kFrameSamples, 0.0f);
            std::fill(right, right + kFrameSamples, 0.0f);
            // Added up in grid order, the same order every run.
            for (const std::size_t i : r.used) {
                const LaneWork& w = r.lanes[i];
                if (!w.sounded[static_cast<std::size_t>(f)]) continue;
                const float* l = &w.left[static_cast<std::size_t>(f * kFrameSamples)];
                const float* rt = &w.right[static_cast<std::size_t>(f * kFrameSamples)];
                for (int k = 0; k < kFrameSamples; ++k) {
                    left[k] += l[k];
                    right[k] += rt[k];
                }
            }
            sink(left, right, kFrameSamples);
        }
    }
    // Left on a block boundary, so that a render after this one starts its notes on time too.
    for (LaneWork& w : r.lanes)
        if (w.lane.awake) sleep(w.lane, w.scratch[0], w.scratch[1]);
}

bool renderWavFile(const Timeline& t, const std::vector<fluid_synth_t*>& synths,
                   const std::string& path, std::string* error, int helpers) {
    const uint64_t frames = static_cast<uint64_t>(t.frames) * kFrameSamples;
    if (frames > kWavMaxFrames) {
        *error = "cannot write " + path + ": longer than a WAV file can hold (4 GB)";
        return false;
    }
    WavWriter wav(path);
    renderTimeline(
        t, synths,
        [&](const float* l, const float* r, int n) {
            wav.append(l, r, static_cast<std::size_t>(n));
        },
        helpers);
    return wav.finish(error);
}
