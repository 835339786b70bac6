// SPDX-License-Identifier: GPL-3.0-or-later
// Moving zones to other keys without changing their sound, and offsetting preset generators.
#include "sf2/sf2_reshape.h"

#include <map>
#include <set>
#include <utility>

namespace sf2 {

namespace {

// Envelope times that a zone lengthens or shortens with the key, each with the generator that
// says by how much: timecents per key below key 60.
struct KeyFollowingTime {
    uint16_t time;
    uint16_t perKey;
};
constexpr KeyFollowingTime kKeyFollowingTimes[] = {
    {kGenHoldModEnv, kGenKeynumToModEnvHold},
    {kGenDecayModEnv, kGenKeynumToModEnvDecay},
    {kGenHoldVolEnv, kGenKeynumToVolEnvHold},
    {kGenDecayVolEnv, kGenKeynumToVolEnvDecay},
};
// The envelope times of a zone that sets none: -12000 timecents, a millisecond.
constexpr int kDefaultEnvelopeTime = -12000;
// A modulator source of the note-on key number (a general controller, not a MIDI CC).
constexpr uint16_t kSourceIndexMask = 0x7f;
constexpr uint16_t kSourceIsMidiController = 0x80;
constexpr uint16_t kSourceKeyNumber = 3;
// Sample headers may give 255 for an unpitched sample; players then take key 60.
constexpr int kUnpitchedRootKey = 60;

int16_t signedAmount(const Generator& generator) { return static_cast<int16_t>(generator.amount); }

bool covers(const Zone& zone, int key) {
    const Generator* range = findGenerator(zone, kGenKeyRange);
    return range == nullptr || ((range->amount & 0xff) <= key && key <= (range->amount >> 8));
}

// A zone's value of a generator: its own, else its global zone's, else `fallback`.
int effective(const Zone& zone, const Zone* global, uint16_t oper, int fallback) {
    if (const Generator* own = findGenerator(zone, oper)) return signedAmount(*own);
    if (global != nullptr) {
        if (const Generator* shared = findGenerator(*global, oper)) return signedAmount(*shared);
    }
    return fallback;
}

// Set a generator in place, or add it where the order of a zone's generators allows: a key
// range first, everything else before the instrument or sample that ends the zone.
void setGenerator(Zone& zone, uint16_t oper, uint16_t amount) {
    for (Generator& generator : zone.generators) {
        if (generator.oper == oper) {
            generator.amount = amount;
            return;
        }
    }
    auto& list = zone.generators;
    if (oper == kGenKeyRange) {
        list.insert(list.begin(), {oper, amount});
        return;
    }
    const bool ended =
        !list.empty() && (list.back().oper == kGenInstrument || list.back().oper == kGenSampleId);
    list.insert(ended ? list.end() - 1 : list.end(), {oper, amount});
}

void setSigned(Zone& zone, uint16_t oper, int value, const std::string& where) {
    if (value < INT16_MIN || value > INT16_MAX) {
        throw Error(ErrorKind::Unsupported,
                    where + ": generator " + std::to_string(oper) + " would leave its range");
    }
    setGenerator(zone, oper, static_cast<uint16_t>(static_cast<int16_t>(value)));
}

bool followsKey(uint16_t source) {
    return (source & kSourceIsMidiController) == 0 &&
           (source & kSourceIndexMask) == kSourceKeyNumber;
}

void refuseKeyModulators(const Zone& zone, const std::string& where) {
    for (const Modulator& m : zone.modulators) {
        if (followsKey(m.srcOper) || followsKey(m.amtSrcOper)) {
            throw Error(ErrorKind::Unsupported,
                        where + ": a modulator follows the key, so the zone cannot move keys");
        }
    }
}

// The key-following envelope times of a zone, kept as they were on the source key: each time
// takes up what its per-key amount adds or takes away over the move.
void keepKeyFollowingTimes(Zone& moved, const Zone& zone, const Zone* global, int offset,
                           int fallback, const std::string& where) {
    for (const KeyFollowingTime& t : kKeyFollowingTimes) {
        const int perKey = effective(zone, global, t.perKey, 0);
        if (perKey == 0) continue;
        setSigned(moved, t.time, effective(zone, global, t.time, fallback) + perKey * offset,
                  where);
    }
}

const Zone* globalZoneOf(const std::vector<Zone>& zones, uint16_t refOper) {
    if (zones.empty() || findGenerator(zones.front(), refOper) != nullptr) return nullptr;
    return &zones.front();
}

uint16_t singleKey(int key) { return static_cast<uint16_t>(key | (key << 8)); }

// An instrument zone that plays `from`, moved to `to` with the pitch of `from`.
Zone moveInstrumentZone(const Bank& headers, const Zone& zone, const Zone* global, int from, int to,
                        const std::string& where) {
    refuseKeyModulators(zone, where);
    if (global != nullptr) refuseKeyModulators(*global, where);
    Zone moved = zone;
    setGenerator(moved, kGenKeyRange, singleKey(to));
    // A zone that fixes its key sounds the same on any key.
    if (effective(zone, global, kGenKeynum, -1) >= 0) return moved;
    const int offset = to - from;
    int root = effective(zone, global, kGenOverridingRootKey, -1);
    if (root < 0) {
        const Generator* sample = findGenerator(zone, kGenSampleId);
        if (sample == nullptr || sample->amount >= headers.samples.size()) {
            throw Error(ErrorKind::Corrupt, where + ": a zone names no sample in the bank");
        }
        root = headers.samples[sample->amount].originalPitch;
        if (root >= kMidiKeys) root = kUnpitchedRootKey;
    }
    // The pitch follows the distance from the root key: moving both keeps it.
    if (root + offset < 0 || root + offset >= kMidiKeys) {
        throw Error(ErrorKind::Unsupported, where + ": key " + std::to_string(from) +
                                                " cannot move to " + std::to_string(to) +
                                                " with its pitch, the root key leaves 0..127");
    }
    setGenerator(moved, kGenOverridingRootKey, static_cast<uint16_t>(root + offset));
    keepKeyFollowingTimes(moved, zone, global, offset, kDefaultEnvelopeTime, where);
    return moved;
}

}  // namespace

MovedPreset moveKeys(const Bank& headers, const Preset& preset, const KeyMap& map,
                     const std::string& where) {
    MovedPreset out;
    out.instruments = headers.instruments;
    for (size_t i = 0; i < headers.instruments.size(); ++i) out.origin.push_back(i);
    out.preset = preset;
    out.preset.zones.clear();
    const Zone* presetGlobal = globalZoneOf(preset.zones, kGenInstrument);
    if (presetGlobal != nullptr) out.preset.zones.push_back(*presetGlobal);

    std::map<size_t, size_t> movedInstrument;    // source instrument -> its moved copy
    std::set<std::pair<size_t, int>> movedKeys;  // (source instrument, key) already moved
    for (int to = 0; to < kMidiKeys; ++to) {
        const int from = map.from[static_cast<size_t>(to)];
        if (from == kUnmapped) continue;
        bool plays = false;
        for (const Zone& zone : preset.zones) {
            const Generator* instrument = findGenerator(zone, kGenInstrument);
            if (instrument == nullptr || !covers(zone, from)) continue;
            if (instrument->amount >= headers.instruments.size()) {
                throw Error(ErrorKind::Corrupt, where + ": a zone names no instrument in the bank");
            }
            refuseKeyModulators(zone, where);
            const Instrument& source = headers.instruments[instrument->amount];
            const Zone* global = globalZoneOf(source.zones, kGenSampleId);
            auto [copy, fresh] =
                movedInstrument.emplace(instrument->amount, out.instruments.size());
            if (fresh) {
                out.instruments.push_back({source.name, {}});
                if (global != nullptr) out.instruments.back().zones.push_back(*global);
                out.origin.push_back(instrument->amount);
            }
            // A second preset zone over the same instrument shares the zones moved for the first.
            const bool fresher = movedKeys.emplace(instrument->amount, to).second;
            bool sounds = false;
            for (const Zone& z : source.zones) {
                if (&z == global || !covers(z, from)) continue;
                sounds = true;
                if (!fresher) continue;
                out.instruments[copy->second].zones.push_back(
                    moveInstrumentZone(headers, z, global, from, to, where));
            }
            if (!sounds) continue;
            plays = true;
            Zone moved = zone;
            setGenerator(moved, kGenKeyRange, singleKey(to));
            setGenerator(moved, kGenInstrument, static_cast<uint16_t>(copy->second));
            // Preset-level times and per-key amounts add to the instrument's, from zero.
            keepKeyFollowingTimes(moved, zone, presetGlobal, to - from, 0, where);
            out.preset.zones.push_back(std::move(moved));
        }
        if (!plays) {
            throw Error(ErrorKind::PresetMissing,
                        where + " plays nothing on key " + std::to_string(from));
        }
    }
    return out;
}

void offsetPresetGenerator(Preset& preset, uint16_t oper, int amount, int lowest, int highest,
                           const std::string& where) {
    if (amount == 0) return;
    const Zone* global = globalZoneOf(preset.zones, kGenInstrument);
    const Zone shared = global != nullptr ? *global : Zone{};
    for (Zone& zone : preset.zones) {
        if (findGenerator(zone, kGenInstrument) == nullptr) continue;
        const int value = effective(zone, &shared, oper, 0) + amount;
        if (value < lowest || value > highest) {
            throw Error(ErrorKind::Unsupported, where + ": generator " + std::to_string(oper) +
                                                    " would reach " + std::to_string(value) +
                                                    ", beyond " + std::to_string(lowest) + ".." +
                                                    std::to_string(highest));
        }
        setSigned(zone, oper, value, where);
    }
}

}  // namespace sf2
