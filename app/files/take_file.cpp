// SPDX-License-Identifier: GPL-3.0-or-later
// Takes as files (see take_file.h): the cut, the mono WAV writer and the WAV reader.
#include "app/files/take_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/files/atomic_file.h"
#include "app/files/music_folder.h"
#include "app/files/riff.h"

namespace {

// [SECTION] The cut
//
// The take is looked at in windows of a millisecond. Its noise is the level of its quieter
// stretches: the tenth percentile of its 10 ms windows, but never more than kNoiseCeiling, since
// a take that is sound from end to end (singing held for 20 s) has no quiet stretch to tell.
// Sound is what stands four times (12 dB) above the noise, and at least kSilenceLevel above
// nothing: a server's digital silence has no noise at all.
constexpr double kWindowSeconds = 0.001;
constexpr int kNoiseWindows = 10;  // windows of 10 ms for the noise's level
constexpr double kNoisePercentile = 0.1;
constexpr double kNoiseCeiling = 0.01;         // -40 dBFS
constexpr double kSilenceLevel = 0.001;        // -60 dBFS
constexpr double kAboveNoise = 4.0;            // +12 dB
constexpr double kTailBelowOnset = 0.5;        // the tail is followed 6 dB further down
constexpr std::size_t kLeastSoundWindows = 5;  // a lone click of under 5 ms is no take
// Kept before the onset and after the tail: the onset's attack and the tail's last breath.
constexpr double kPreRollSeconds = 0.005;
constexpr double kTailSeconds = 0.02;
constexpr double kFadeInSeconds = 0.005;
constexpr double kFadeOutSeconds = 0.01;

std::vector<double> windowLevels(const std::vector<float>& x, std::size_t window) {
    std::vector<double> levels;
    levels.reserve(x.size() / window + 1);
    for (std::size_t at = 0; at < x.size(); at += window) {
        const std::size_t end = std::min(x.size(), at + window);
        double sum = 0.0;
        for (std::size_t i = at; i < end; ++i) sum += double{x[i]} * x[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(end - at)));
    }
    return levels;
}

double noiseLevel(const std::vector<float>& x, std::size_t window) {
    std::vector<double> levels = windowLevels(x, window * kNoiseWindows);
    const auto nth = levels.begin() + static_cast<std::ptrdiff_t>(
                                          static_cast<double>(levels.size()) * kNoisePercentile);
    std::nth_element(levels.begin(), nth, levels.end());
    return std::min(*nth, kNoiseCeiling);
}

void fade(std::vector<float>* x, std::size_t inFrames, std::size_t outFrames) {
    const std::size_t n = x->size();
    inFrames = std::min(inFrames, n);
    outFrames = std::min(outFrames, n);
    for (std::size_t i = 0; i < inFrames; ++i)
        (*x)[i] *= static_cast<float>(i) / static_cast<float>(inFrames);
    for (std::size_t i = 0; i < outFrames; ++i)
        (*x)[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(outFrames);
}

void normalise(std::vector<float>* x) {
    float peak = 0.0f;
    for (const float s : *x) peak = std::max(peak, std::fabs(s));
    if (peak <= 0.0f) return;
    const float gain = kTakePeak / peak;
    for (float& s : *x) s *= gain;
}

std::size_t framesOf(double seconds, uint32_t rate) {
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

// [SECTION] WAV bytes

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xfffe;

int16_t toPoint(float s) {
    const float clipped = std::clamp(s, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lround(clipped * 32767.0f));
}

struct WavFormat {
    uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
};

bool readable(const WavFormat& f) {
    const bool pcm16 = f.tag == kPcm && f.bits == 16;
    const bool float32 = f.tag == kFloat && f.bits == 32;
    return (pcm16 || float32) && (f.channels == 1 || f.channels == 2) && f.rate >= 8000 &&
           f.rate <= 192000;
}

float sampleAt(const std::string& data, std::size_t at, const WavFormat& f) {
    if (f.tag == kPcm)
        return static_cast<float>(static_cast<int16_t>(getRiff16(data, at))) / 32768.0f;
    const uint32_t bits = getRiff32(data, at);
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

// Mixed to mono from the data chunk's bytes.
TakeSound decode(const std::string& data, const WavFormat& f) {
    TakeSound sound;
    sound.rate = f.rate;
    const std::size_t bytes = f.bits / 8;
    const std::size_t frames = data.size() / (bytes * f.channels);
    sound.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < f.channels; ++c)
            sum += sampleAt(data, (i * f.channels + c) * bytes, f);
        sound.samples[i] = sum / static_cast<float>(f.channels);
    }
    return sound;
}

// The fmt and data chunks of RIFF bytes; false with the reason.
bool parseWav(const std::string& file, WavFormat* format, std::string* data, std::string* error) {
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
        *error = "not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id = file.substr(at, 4);
        const std::size_t size = getRiff32(file, at + 4);
        const std::size_t body = at + 8;
        if (size > file.size() - body) break;  // cut short: what there is is not trusted
        if (id == "fmt " && size >= 16) {
            *format = {getRiff16(file, body), getRiff16(file, body + 2), getRiff32(file, body + 4),
                       getRiff16(file, body + 14)};
            // The extensible format names its sample kind in the first word of its sub-format.
            if (format->tag == kExtensible && size >= 26) format->tag = getRiff16(file, body + 24);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            if (!readable(*format)) {
                *error =
                    "a WAV format the program does not read (it reads 16-bit PCM and 32-bit "
                    "float, mono or stereo)";
                return false;
            }
            *data = file.substr(body, size);
            return true;
        }
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    *error = "not a WAV file (no sound in it)";
    return false;
}

}  // namespace

bool cutTake(const std::vector<float>& heard, uint32_t rate, TakeSound* cut) {
    if (rate == 0 || heard.empty()) return false;
    const std::size_t window = std::max<std::size_t>(1, framesOf(kWindowSeconds, rate));
    const std::vector<double> levels = windowLevels(heard, window);
    const double onsetLevel = std::max(kAboveNoise * noiseLevel(heard, window), kSilenceLevel);
    const double tailLevel = onsetLevel * kTailBelowOnset;
    const auto loud = [&](double level) { return level > onsetLevel; };
    if (static_cast<std::size_t>(std::count_if(levels.begin(), levels.end(), loud)) <
        kLeastSoundWindows)
        return false;
    const std::size_t first =
        static_cast<std::size_t>(std::find_if(levels.begin(), levels.end(), loud) - levels.begin());
    std::size_t last = levels.size() - 1;
    while (levels[last] <= tailLevel) --last;  // stops at the loud windows at the latest

    const std::size_t onset = first * window;
    const std::size_t begin = onset - std::min(onset, framesOf(kPreRollSeconds, rate));
    const std::size_t end =
        std::min(heard.size(), (last + 1) * window + framesOf(kTailSeconds, rate));
    TakeSound sound;
    sound.rate = rate;
    sound.samples.assign(heard.begin() + static_cast<std::ptrdiff_t>(begin),
                         heard.begin() + static_cast<std::ptrdiff_t>(end));
    // The fade-in lies in the pre-roll, so the onset itself keeps its edge.
    const std::size_t fadeIn =
        std::max<std::size_t>(std::min(onset - begin, framesOf(kFadeInSeconds, rate)), 1);
    fade(&sound.samples, fadeIn, framesOf(kFadeOutSeconds, rate));
    normalise(&sound.samples);
    *cut = std::move(sound);
    return true;
}

std::vector<int16_t> takePoints(const TakeSound& sound) {
    std::vector<int16_t> points(sound.samples.size());
    std::transform(sound.samples.begin(), sound.samples.end(), points.begin(), toPoint);
    return points;
}

std::string takeWavBytes(const TakeSound& sound) {
    const auto dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
    std::string w;
    w.reserve(44 + dataBytes);
    w += "RIFF";
    putRiff32(&w, 36 + dataBytes);
    w += "WAVEfmt ";
    putRiff32(&w, 16);
    putRiff16(&w, kPcm);
    putRiff16(&w, 1);  // mono
    putRiff32(&w, sound.rate);
    putRiff32(&w, sound.rate * 2);  // bytes a second
    putRiff16(&w, 2);               // bytes a frame
    putRiff16(&w, 16);              // bits a sample
    w += "data";
    putRiff32(&w, dataBytes);
    for (const int16_t p : takePoints(sound)) putRiff16(&w, static_cast<uint16_t>(p));
    return w;
}

namespace {

// Write bytes as a new file in folder under stem.wav or the first free of stem-2.wav, ...; an
// existing file with the same bytes is taken as it is when reuse is asked for.
bool placeNewWav(const std::string& folder, const std::string& stem, const std::string& bytes,
                 bool reuse, std::string* path, std::string* error) {
    if (!makeFolders(folder, error)) return false;
    constexpr int kTries = 1000;
    for (int n = 1; n <= kTries; ++n) {
        const std::string candidate =
            folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".wav";
        if (::access(candidate.c_str(), F_OK) == 0) {
            if (!reuse) continue;
            std::ifstream in(candidate, std::ios::binary);
            const std::string there((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            if (there == bytes) {
                *path = candidate;
                return true;
            }
            continue;
        }
        if (writeFileAtomically(candidate, bytes, FilePlacing::createNew, error)) {
            *path = candidate;
            return true;
        }
        if (::access(candidate.c_str(), F_OK) != 0) return false;
    }
    *error = "cannot write a take in " + folder + ": every name is taken";
    return false;
}

}  // namespace

bool writeNewTakeFile(const std::string& folder, const TakeSound& sound, const std::tm& when,
                      std::string* path, std::string* error) {
    char stem[64];
    std::strftime(stem, sizeof stem, "take-%Y-%m-%d-%H%M%S", &when);
    return placeNewWav(folder, stem, takeWavBytes(sound), false, path, error);
}

bool copyTakeFile(const std::string& from, const std::string& folder, std::string* path,
                  std::string* error) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        *error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = from.substr(from.rfind('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
        name.resize(name.size() - 4);
    return placeNewWav(folder, name, bytes, true, path, error);
}

bool readTakeFile(const std::string& path, TakeSound* sound, std::string* error) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        *error = std::strerror(errno);
        return false;
    }
    WavFormat format;
    std::string data;
    if (!parseWav(bytes.str(), &format, &data, error)) return false;
    const std::size_t frames = data.size() / (format.bits / 8 * format.channels);
    if (frames > std::size_t{format.rate} * kTakeLongestSeconds) {
        *error = "longer than " + std::to_string(kTakeLongestSeconds) + " s";
        return false;
    }
    if (frames == 0) {
        *error = "a WAV file without sound";
        return false;
    }
    *sound = decode(data, format);
    return true;
}

std::string takesFolder() {
    return musicFolder() + "/" + kPatternSubfolder + "/" + kTakesSubfolder;
}
