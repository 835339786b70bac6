// SPDX-License-Identifier: GPL-3.0-or-later
// One sound knob: its own FluidSynth synthesizer, its pitch and its disc.
// Every FluidSynth call a knob makes is in this file.
#include "knobs/sound_control_nobs.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "knobs/knob_audio.h"
#include "knobs/knob_output.h"
#include "sf2/sf2_reader.h"
#include "sf2/sf2_take.h"
#include "sf2/sf2_writer.h"
#include "state/layout.h"
#include "state/report.h"

namespace {

constexpr int kChannel = 0;
constexpr int kDrumChannel = 9;

const PitchEntry* pitchEntry(int pitch) {
    return (pitch >= 1 && pitch <= kPitchCount) ? &kPitches[pitch - 1] : nullptr;
}

void ignoreLog(int, const char*, void*) {}

// 36 knobs would print a line each of driver chatter at start-up; warnings and errors (a
// SoundFont that cannot be opened) keep FluidSynth's own handler and reach standard error.
bool quietenChatter() {
    fluid_set_log_function(FLUID_INFO, ignoreLog, nullptr);
    fluid_set_log_function(FLUID_DBG, ignoreLog, nullptr);
    return true;
}

// What a verdict on a file was given for: a file written anew under the same name (as tests do)
// is read again, while the six knobs of a ray share one reading.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
};

FileIdentity identityOf(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

struct Verdict {
    FileIdentity file;
    bool loadable = false;
};

std::map<std::string, Verdict>& verdicts() {
    static std::map<std::string, Verdict> byPath;
    return byPath;
}

// Knobs start on several threads at once (knob_grid.cpp); a file's verdict is read, given and
// printed under this lock, so a file is read and named once however many knobs ask together.
std::mutex& verdictsLock() {
    static std::mutex lock;
    return lock;
}

// Each file is read once with the program's own SoundFont reader before FluidSynth sees it. A
// missing, cut-short or garbage file is then named once instead of by all six knobs of its ray,
// and never reaches FluidSynth's loader, whose fallback readers print a page about it per knob.
bool soundFontLoadable(const std::string& path) {
    const std::lock_guard<std::mutex> hold(verdictsLock());
    const FileIdentity file = identityOf(path);
    const auto known = verdicts().find(path);
    if (known != verdicts().end() && known->second.file == file) return known->second.loadable;
    Verdict& verdict = verdicts()[path] = {file, false};
    try {
        const sf2::Sf2File reader(path);
        verdict.loadable = true;
    } catch (const std::exception& error) {  // sf2::Error, or no memory for a huge header
        report(std::string("Failed to load SoundFont ") + error.what() +
               " (its knobs stay silent)");
    }
    return verdict.loadable;
}

// A file the reader took and FluidSynth still refused is named once, after FluidSynth's own
// reason; the other knobs of its ray do not try it again.
void markUnloadable(const std::string& path) {
    const std::lock_guard<std::mutex> hold(verdictsLock());
    verdicts()[path].loadable = false;
    report("FluidSynth refused SoundFont " + path + " (its knobs stay silent)");
}

}  // namespace

void reportSoundFontMissing(const std::string& path, const std::vector<std::string>& tried,
                            const std::string& hint) {
    const std::lock_guard<std::mutex> hold(verdictsLock());
    const FileIdentity file = identityOf(path);
    const auto known = verdicts().find(path);
    if (known != verdicts().end() && known->second.file == file) return;
    verdicts()[path] = {file, false};
    std::string places;
    for (std::size_t i = 0; i < tried.size(); ++i)
        places += (i == 0 ? "" : i + 1 == tried.size() ? ", nor at " : ", ") + tried[i];
    const std::string name = path.substr(path.rfind('/') + 1);
    report("no SoundFont " + name + " (its knobs stay silent): not at " + places + hint);
}

namespace {

// Without memory for a synthesizer a knob stays silent; said once, however many knobs fail.
void sayNoSynthesizer() { reportOnce("cannot create a knob's synthesizer (it stays silent)"); }

}  // namespace

int pitchToNote(int pitch) {
    const PitchEntry* e = pitchEntry(pitch);
    return e ? e->note : -1;
}

const char* pitchLabel(int pitch) {
    const PitchEntry* e = pitchEntry(pitch);
    return e ? e->label : nullptr;
}

SoundControlNobs::~SoundControlNobs() { release(); }

void SoundControlNobs::initSoundControl(const char* path) {
    static const bool quiet = quietenChatter();
    (void)quiet;
    release();

    settings = new_fluid_settings();
    if (!settings) {
        sayNoSynthesizer();
        return;
    }
    fluid_settings_setnum(settings, "synth.sample-rate", KnobOutput::sampleRate());
    fluid_settings_setint(settings, "synth.polyphony", kKnobAudio.polyphony);
    for (const KnobEffect& effect : kKnobEffects)
        fluid_settings_setnum(settings, effect.setting, effect.value);

    synth = new_fluid_synth(settings);
    if (!synth) {
        sayNoSynthesizer();
        return;
    }
    // Only channel 0 plays. As the drum channel, channel 9 would look for a drum bank on every
    // load and warn 36 times at start-up about a bank the knobs' SoundFonts do not have.
    fluid_synth_set_channel_type(synth, kDrumChannel, CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(synth, kDrumChannel, 0);

    if (!soundFontLoadable(path)) return;
    // FluidSynth finishes a SoundFont's samples in an OpenMP region of the loading thread, whose
    // team would be a thread per core started anew for every thread that loads: 14 for each of
    // the grid's loading threads on a 15-core machine, about a hundred on every export, each
    // leaving a malloc arena behind. The pass over the samples takes the loading thread itself
    // a few milliseconds; the team's size is the calling thread's own setting.
    omp_set_num_threads(1);
    // Reset-presets on, so every channel takes its preset from the new SoundFont.
    const int id = fluid_synth_sfload(synth, path, 1);
    if (id == FLUID_FAILED) {
        markUnloadable(path);
        return;
    }
    fluid_synth_program_select(synth, kChannel, id, 0, 0);
    rayFont_ = id;
}

int SoundControlNobs::loadTakeFile(const char* path) {
    if (!synth) return -1;
    // FluidSynth reads a SoundFont with its synthesizer's lock held, and the knobs' output
    // thread takes that lock for every note it starts: the file is read in a synthesizer of the
    // same settings made for it alone, and only the finished font is handed to the knob's.
    fluid_synth_t* reader = new_fluid_synth(settings);
    if (!reader) return -1;
    omp_set_num_threads(1);  // as in initSoundControl: no OpenMP team for one small sample
    const int readId = fluid_synth_sfload(reader, path, 0);
    fluid_sfont_t* font =
        readId == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(reader, readId);
    // Taken out of the reader's list, the font outlives the reader, which deletes only its own.
    // Its channels let go of their programs first: removing a font looks up every channel's
    // program anew, and each one found nowhere would be a warning.
    if (font) {
        for (int c = 0; c < fluid_synth_count_midi_channels(reader); ++c)
            fluid_synth_unset_program(reader, c);
        fluid_synth_remove_sfont(reader, font);
    }
    delete_fluid_synth(reader);
    if (!font) return -1;
    const int id = fluid_synth_add_sfont(synth, font);
    if (id == FLUID_FAILED) {
        delete_fluid_sfont(font);
        return -1;
    }
    fluid_synth_program_select(synth, kChannel, id, 0, 0);
    return id;
}

int SoundControlNobs::loadTake(const std::vector<int16_t>& points, uint32_t rate,
                               std::string* error) {
    std::vector<uint8_t> bytes;
    try {
        bytes = sf2::encodeBank(sf2::makeTakeBank(points, rate));
    } catch (const std::exception& e) {  // sf2::Error, or no memory for the bank
        *error = e.what();
        return -1;
    }
    // FluidSynth reads SoundFonts from files only: the take's goes to a file of its own, read at
    // once and removed, so it is never flushed to the disk (that took most of the time a knob
    // waited for its take).
    std::error_code noFolder;
    std::string path =
        (std::filesystem::temp_directory_path(noFolder) / "gyrotone-take-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return -1;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool whole = written == bytes.size();
    if (!whole) *error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    const int font = whole ? loadTakeFile(path.c_str()) : -1;
    ::unlink(path.c_str());
    if (whole && font < 0) *error = "FluidSynth did not load it";
    return font;
}

void SoundControlNobs::dropTake(int font) {
    if (!synth || font < 0) return;
    if (rayFont_ >= 0) fluid_synth_program_select(synth, kChannel, rayFont_, 0, 0);
    fluid_synth_sfunload(synth, font, 0);
}

void SoundControlNobs::release() {
    rayFont_ = -1;
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
}

// Through the open output, stamped with the frame's time, so the note starts on the output's
// sample clock; without one (offline rendering) straight to the synthesizer.
void SoundControlNobs::send(int note, int velocity) {
    if (!synth || (velocity == 0 && playsTake)) return;
    KnobOutput* out = KnobOutput::playing();
    if (out && out->post(synth, note, velocity, KnobOutput::noteTime())) return;
    if (velocity > 0)
        fluid_synth_noteon(synth, kChannel, note, velocity);
    else
        fluid_synth_noteoff(synth, kChannel, note);
}

void SoundControlNobs::play(NoteListener* heard) {
    const int note = pitchToNote(pitch);
    if (note < 0) return;
    // A note-on every call, also for a note already sounding: each frame of a beat strikes again.
    send(note, kNoteVelocity);
    if (heard && !struck_.test(static_cast<std::size_t>(note)))
        heard->note(*this, note, kNoteVelocity);
    struck_.set(static_cast<std::size_t>(note));
}

void SoundControlNobs::playOff(NoteListener* heard) {
    // The notes struck, not the current pitch: a click or a reset since the strike would
    // otherwise leave the old note sounding for good.
    for (std::size_t note = 0; note < struck_.size(); ++note) {
        if (!struck_.test(note)) continue;
        send(static_cast<int>(note), 0);
        if (heard) heard->note(*this, static_cast<int>(note), 0);
    }
    struck_.reset();
}

void SoundControlNobs::clicked() {
    ++pitch;
    if (pitch > kPitchCount) pitch = 0;
}

void SoundControlNobs::reset() {
    alpha = 0.6f;
    radius = 0.25f;
    pitch = 0;
}
