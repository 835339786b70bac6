// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a preset: collect what it uses, renumber it densely in source order, copy the samples.
#include "sf2/sf2_extract.h"

#include <algorithm>
#include <string>

#include "sf2/sf2_reshape.h"

namespace sf2 {

namespace {

constexpr uint16_t kStereoTypes = kSampleRight | kSampleLeft | kSampleLinked;
constexpr size_t kUnused = static_cast<size_t>(-1);

// Dense new indices, in source order, for the marked source indices.
std::vector<size_t> numberMarked(const std::vector<bool>& marked, std::vector<size_t>& kept) {
    std::vector<size_t> newIndex(marked.size(), kUnused);
    for (size_t i = 0; i < marked.size(); ++i) {
        if (!marked[i]) continue;
        newIndex[i] = kept.size();
        kept.push_back(i);
    }
    return newIndex;
}

// A copy of the zones with the generator `refOper` renumbered through `newIndex` and the
// generator `dropOper`, which means nothing at this level, left out.
std::vector<Zone> renumberZones(const std::vector<Zone>& zones, uint16_t refOper, uint16_t dropOper,
                                const std::vector<size_t>& newIndex) {
    std::vector<Zone> copied;
    for (const Zone& zone : zones) {
        Zone copy;
        copy.modulators = zone.modulators;
        for (Generator generator : zone.generators) {
            if (generator.oper == dropOper) continue;
            if (generator.oper == refOper) {
                generator.amount = static_cast<uint16_t>(newIndex[generator.amount]);
            }
            copy.generators.push_back(generator);
        }
        copied.push_back(std::move(copy));
    }
    return copied;
}

bool coversEveryKey(KeyRange keys) { return keys.low == 0 && keys.high == 127; }

// A zone plays a key of the range unless its key range (low byte to high byte; a zone without
// one plays every key) misses it. Global zones, which play nothing by themselves, always stay;
// the whole keyboard keeps every zone, even one with a key range no MIDI key falls into.
std::vector<Zone> zonesPlaying(const std::vector<Zone>& zones, uint16_t refOper, KeyRange keys) {
    std::vector<Zone> kept;
    for (const Zone& zone : zones) {
        const Generator* range = findGenerator(zone, kGenKeyRange);
        const bool global = findGenerator(zone, refOper) == nullptr;
        const bool overlaps = range == nullptr || ((range->amount & 0xff) <= keys.high &&
                                                   (range->amount >> 8) >= keys.low);
        if (global || overlaps || coversEveryKey(keys)) kept.push_back(zone);
    }
    return kept;
}

[[noreturn]] void corrupt(const Sf2File& source, const std::string& what) {
    throw Error(ErrorKind::Corrupt, source.path() + ": corrupt SoundFont: " + what);
}

// Mark the indices that the zones' `oper` generators point at; one past the list is corrupt.
void markReferences(const Sf2File& source, const std::vector<Zone>& zones, uint16_t oper,
                    std::vector<bool>& marked, const std::string& owner) {
    for (const Zone& zone : zones) {
        for (const Generator& generator : zone.generators) {
            if (generator.oper != oper) continue;
            if (generator.amount >= marked.size()) {
                corrupt(source, owner + " refers to " + std::to_string(generator.amount) +
                                    ", past the end of its list");
            }
            marked[generator.amount] = true;
        }
    }
}

bool stereoPartnerUsable(const Bank& headers, const SampleHeader& sample) {
    if ((sample.sampleType & kStereoTypes) == 0) return false;
    if (sample.sampleLink >= headers.samples.size()) return false;
    const SampleHeader& partner = headers.samples[sample.sampleLink];
    return (partner.sampleType & kStereoTypes) != 0 && (partner.sampleType & kSampleRom) == 0;
}

// Copy one sample's points and its 24-bit bytes, then the zero guard points, and return its
// header moved to the new place with the loop at the same distance from the start.
SampleHeader copySample(const Sf2File& source, const SampleHeader& sample, Bank& bank) {
    if (sample.start > sample.end || sample.end > source.pointCount()) {
        corrupt(source, "sample " + sample.name + " lies outside the sample data");
    }
    const uint32_t length = sample.end - sample.start;
    const uint32_t newStart = static_cast<uint32_t>(bank.points.size());
    const std::vector<int16_t> points = source.readPoints(sample.start, length);
    bank.points.insert(bank.points.end(), points.begin(), points.end());
    bank.points.insert(bank.points.end(), kSampleGuardPoints, 0);
    if (source.has24BitPoints()) {
        const std::vector<uint8_t> low = source.readPoints24(sample.start, length);
        bank.points24.insert(bank.points24.end(), low.begin(), low.end());
        bank.points24.insert(bank.points24.end(), kSampleGuardPoints, 0);
    }
    // A loop reaching outside the sample would reach into data that is not copied.
    auto moved = [&](uint32_t point) {
        return newStart + (std::clamp(point, sample.start, sample.end) - sample.start);
    };
    SampleHeader copy = sample;
    copy.start = newStart;
    copy.end = newStart + length;
    copy.startLoop = moved(sample.startLoop);
    copy.endLoop = moved(sample.endLoop);
    return copy;
}

}  // namespace

long findPreset(const Bank& headers, uint16_t bank, uint16_t program) {
    for (size_t i = 0; i < headers.presets.size(); ++i) {
        if (headers.presets[i].bank == bank && headers.presets[i].program == program) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

Cut cutPreset(const Sf2File& source, uint16_t bank, uint16_t program, KeyRange keys,
              const Reshape& reshape) {
    const Bank& headers = source.headers();
    const long found = findPreset(headers, bank, program);
    if (found < 0) {
        throw Error(ErrorKind::PresetMissing, source.path() + " has no preset " +
                                                  std::to_string(bank) + ":" +
                                                  std::to_string(program));
    }
    const Preset& original = headers.presets[static_cast<size_t>(found)];
    const std::string where = source.path() + ": preset " + original.name;
    // Moved keys come as a preset of their own over the bank's instruments and moved copies.
    const bool reshaped = !reshape.keyMap.empty();
    const MovedPreset moved =
        reshaped ? moveKeys(headers, original, reshape.keyMap, where) : MovedPreset{};
    const Preset& preset = reshaped ? moved.preset : original;
    const std::vector<Instrument>& instruments = reshaped ? moved.instruments : headers.instruments;

    // An instrument zone is judged by its own key range alone, not narrowed by the preset zone
    // above it: the same instrument may sit under several preset zones.
    const std::vector<Zone> presetZones = zonesPlaying(preset.zones, kGenInstrument, keys);
    std::vector<bool> usedInstruments(instruments.size(), false);
    markReferences(source, presetZones, kGenInstrument, usedInstruments, "preset " + preset.name);
    std::vector<std::vector<Zone>> instrumentZones(instruments.size());
    std::vector<bool> usedSamples(headers.samples.size(), false);
    for (size_t i = 0; i < usedInstruments.size(); ++i) {
        if (!usedInstruments[i]) continue;
        instrumentZones[i] = zonesPlaying(instruments[i].zones, kGenSampleId, keys);
        markReferences(source, instrumentZones[i], kGenSampleId, usedSamples,
                       "instrument " + instruments[i].name);
    }
    // Stereo partners come along; a sample may only reach its partner through its own link,
    // so one pass over the marked samples, repeated while it adds any, closes the set.
    for (bool added = true; added;) {
        added = false;
        for (size_t i = 0; i < usedSamples.size(); ++i) {
            const SampleHeader& sample = headers.samples[i];
            if (!usedSamples[i] || !stereoPartnerUsable(headers, sample)) continue;
            if (!usedSamples[sample.sampleLink]) usedSamples[sample.sampleLink] = added = true;
        }
    }

    Cut cut;
    const std::vector<size_t> newInstrument = numberMarked(usedInstruments, cut.sourceInstruments);
    const std::vector<size_t> newSample = numberMarked(usedSamples, cut.sourceSamples);
    for (size_t index : cut.sourceSamples) {
        const SampleHeader& sample = headers.samples[index];
        if ((sample.sampleType & kSampleRom) != 0) {
            throw Error(ErrorKind::Unsupported,
                        source.path() + ": sample " + sample.name + " lives in ROM, not the file");
        }
        SampleHeader copy = copySample(source, sample, cut.bank);
        if (stereoPartnerUsable(headers, sample)) {
            copy.sampleLink = static_cast<uint16_t>(newSample[sample.sampleLink]);
        } else {
            copy.sampleType = kSampleMono;
            copy.sampleLink = 0;
        }
        cut.bank.samples.push_back(std::move(copy));
    }
    for (size_t index : cut.sourceInstruments) {
        const Instrument& instrument = instruments[index];
        cut.bank.instruments.push_back(
            {instrument.name,
             renumberZones(instrumentZones[index], kGenSampleId, kGenInstrument, newSample)});
    }
    if (reshaped) {
        for (size_t& index : cut.sourceInstruments) index = moved.origin[index];
    }
    Preset only = preset;
    only.bank = 0;
    only.program = 0;
    only.zones = renumberZones(presetZones, kGenInstrument, kGenSampleId, newInstrument);
    offsetPresetGenerator(only, kGenCoarseTune, reshape.transpose, -kMostTranspose, kMostTranspose,
                          where);
    offsetPresetGenerator(only, kGenFineTune, reshape.fineTune, -kMostFineTune, kMostFineTune,
                          where);
    offsetPresetGenerator(only, kGenInitialAttenuation, reshape.attenuation, -kMostAttenuation,
                          kMostAttenuation, where);
    cut.bank.presets.push_back(std::move(only));

    cut.bank.versionMajor = 2;
    cut.bank.versionMinor = cut.bank.points24.empty() ? 1 : 4;
    cut.bank.engine = headers.engine;
    cut.bank.name = preset.name;
    cut.bank.infoTexts = headers.infoTexts;
    return cut;
}

}  // namespace sf2
