// The WAV export's render (see offline_render.h).
#include "app/offline_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "app/wav_file.h"
#include "knobs/render_crew.h"

namespace {

constexpr int kFrameSamples = kWavSampleRate / kExportFrameRate;  // 735: a frame is whole samples
static_assert(kWavSampleRate % kExportFrameRate == 0, "a frame must be whole samples");
// FluidSynth renders in blocks of this many samples and starts a voice at the next one.
constexpr int64_t kSynthBlock = 64;
// The knobs' channel: every knob plays channel 0 of its own synthesizer.
constexpr int kChannel = 0;
// As the knobs' output: a synthesizer without a voice whose frame stayed below this (-100 dBFS)
// has nothing left to say, its reverb and chorus tails having died away.
constexpr float kSilence = 1e-5f;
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

// The render of one frame, shared out by lane: each job renders one awake synthesizer into a
// pair of its own, so the threads share nothing, and the mix adds the pairs in grid order.
struct FrameRender {
    std::vector<Lane> lanes;
    std::vector<std::size_t> awake;
    std::vector<float> pairs;  // two kFrameSamples halves per lane
    std::vector<float> peaks;

    float* leftOf(std::size_t lane) { return &pairs[lane * 2 * kFrameSamples]; }
    float* rightOf(std::size_t lane) { return leftOf(lane) + kFrameSamples; }

    static void job(void* context, int index) {
        auto* r = static_cast<FrameRender*>(context);
        const std::size_t i = r->awake[static_cast<std::size_t>(index)];
        float* l = r->leftOf(i);
        float* rt = r->rightOf(i);
        process(r->lanes[i], kFrameSamples, l, rt);
        float peak = 0.0f;
        for (int k = 0; k < kFrameSamples; ++k)
            peak = std::max({peak, std::fabs(l[k]), std::fabs(rt[k])});
        r->peaks[i] = peak;
    }
};

// An export has the machine to itself: every hardware thread but one for the caller helps.
int exportHelpers() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxHelpers);
}

}  // namespace

void renderTimeline(const Timeline& t, const std::vector<fluid_synth_t*>& synths,
                    const RenderSink& sink, int helpers) {
    FrameRender r;
    r.lanes.resize(synths.size());
    for (std::size_t i = 0; i < synths.size(); ++i) r.lanes[i].synth = synths[i];
    r.pairs.assign(synths.size() * 2 * kFrameSamples, 0.0f);
    r.peaks.assign(synths.size(), 0.0f);
    RenderCrew crew(helpers < 0 ? exportHelpers() : helpers);
    float left[kFrameSamples];
    float right[kFrameSamples];
    float scratch[2][kSynthBlock];
    std::size_t next = 0;
    for (int64_t frame = 0; frame < t.frames; ++frame) {
        // The frame's notes, in the order the sequencer sends them, start at its first sample.
        for (; next < t.events.size() && t.events[next].frame == frame; ++next) {
            const TimelineEvent& e = t.events[next];
            const auto knob = static_cast<std::size_t>(e.knob);
            if (knob < r.lanes.size() && r.lanes[knob].synth) send(r.lanes[knob], e);
        }
        r.awake.clear();
        for (std::size_t i = 0; i < r.lanes.size(); ++i)
            if (r.lanes[i].awake) r.awake.push_back(i);
        crew.run(static_cast<int>(r.awake.size()), FrameRender::job, &r);
        std::fill(left, left + kFrameSamples, 0.0f);
        std::fill(right, right + kFrameSamples, 0.0f);
        for (const std::size_t i : r.awake) {
            const float* l = r.leftOf(i);
            const float* rt = r.rightOf(i);
            for (int k = 0; k < kFrameSamples; ++k) {
                left[k] += l[k];
                right[k] += rt[k];
            }
            if (r.peaks[i] < kSilence && fluid_synth_get_active_voice_count(r.lanes[i].synth) == 0)
                sleep(r.lanes[i], scratch[0], scratch[1]);
        }
        sink(left, right, kFrameSamples);
    }
    // Left on a block boundary, so that a render after this one starts its notes on time too.
    for (Lane& lane : r.lanes)
        if (lane.awake) sleep(lane, scratch[0], scratch[1]);
}

bool renderWavFile(const Timeline& t, const std::vector<fluid_synth_t*>& synths,
                   const std::string& path, std::string* error, int helpers) {
    const uint64_t frames = static_cast<uint64_t>(t.frames) * kFrameSamples;
    if (frames > kWavMaxFrames) {
        *error = "cannot write " + path + ": longer than a WAV file can hold (4 GB)";
        return false;
    }
    WavWriter wav(path);
    renderTimeline(t, synths, [&](const float* l, const float* r, int n) {
        wav.append(l, r, static_cast<std::size_t>(n));
    }, helpers);
    return wav.finish(error);
}
