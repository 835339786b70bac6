// SPDX-License-Identifier: GPL-3.0-or-later
// The default picks and the parsers of what is given on the command line.
#include "sf2/sf2_picks.h"

#include <cctype>

#include "state/ray_sounds.h"

namespace sf2 {

namespace {

// Digits only, at most `highest`; no sign, no spaces, no other base.
bool parseNumber(const std::string& text, unsigned highest, uint16_t& value) {
    // The five-digit cap comes before the loop, so the sum stays at or below 99999 and cannot wrap
    // before it is compared with `highest`. Leading zeros count as digits: "00029" gives 29,
    // "000029" is refused. `highest` itself must fit 16 bits, or the final cast would drop bits.
    if (text.empty() || text.size() > 5) return false;
    unsigned parsed = 0;
    for (char c : text) {
        // isdigit is undefined for negative values, which a plain char above 127 can be, hence the
        // cast.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        parsed = parsed * 10 + static_cast<unsigned>(c - '0');
    }
    if (parsed > highest) return false;
    value = static_cast<uint16_t>(parsed);
    return true;
}

}  // namespace

const std::vector<Pick>& defaultPicks() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The rays' sounds and key maps are parallel tables: index k must mean the same ray in
    // both.
    static const std::vector<Pick> picks = [] {
        std::vector<Pick> rays;
        for (std::size_t k = 0; k < kRayCount; ++k) {
            const RaySound& ray = kRaySounds[k];
            rays.push_back({ray.file,
                            ray.sourceBank,
                            ray.sourcePreset,
                            {kRayKeyMaps[k], ray.transpose, ray.attenuation, ray.fineTune}});
        }
        return rays;
    }();
    return picks;
}

bool parsePick(const std::string& text, Pick& pick, std::string& error) {
    const size_t equals = text.find('=');
    // The search starts at the equals sign, so a colon in the file name is left alone:
    // "a:b.sf2=0:29" names "a:b.sf2". Without an equals sign the start does not matter, since the
    // next test refuses the text.
    const size_t colon = text.find(':', equals == std::string::npos ? 0 : equals);
    if (equals == std::string::npos || colon == std::string::npos) {
        error = "a pick is written name=bank:preset, not \"" + text + "\"";
        return false;
    }
    // Filled in locally, so `pick` is untouched on failure. On success it is replaced whole, which
    // also resets its `reshape` to the defaults.
    Pick parsed;
    parsed.fileName = text.substr(0, equals);
    // The name must stay directly inside the output folder, so separators and the two directory
    // names are refused.
    if (parsed.fileName.empty() || parsed.fileName == "." || parsed.fileName == ".." ||
        parsed.fileName.find('/') != std::string::npos) {
        error = "\"" + parsed.fileName + "\" is not a plain file name";
        return false;
    }
    // In "lead.sf2=0:29" the equals sign is at 8 and the colon at 10, leaving one character, "0",
    // for the bank. An empty bank is refused by parseNumber.
    if (!parseNumber(text.substr(equals + 1, colon - equals - 1), kHighestBank, parsed.bank)) {
        error = "the bank in \"" + text + "\" is not a number from 0 to " +
                std::to_string(kHighestBank);
        return false;
    }
    if (!parseNumber(text.substr(colon + 1), kHighestProgram, parsed.program)) {
        error = "the preset in \"" + text + "\" is not a number from 0 to " +
                std::to_string(kHighestProgram);
        return false;
    }
    pick = parsed;
    return true;
}

bool parseKeyRange(const std::string& text, KeyRange& keys, std::string& error) {
    const size_t dash = text.find('-');
    uint16_t low = 0, high = 0;
    // The text splits at the first dash, so a negative low key leaves an empty first half and
    // "60-71-80" leaves "71-80" for the second; both are refused.
    if (dash == std::string::npos || !parseNumber(text.substr(0, dash), kHighestKey, low) ||
        !parseNumber(text.substr(dash + 1), kHighestKey, high)) {
        error = "keys are written low-high, two numbers from 0 to " + std::to_string(kHighestKey) +
                ", not \"" + text + "\"";
        return false;
    }
    // Equal ends pass: "60-60" is a range of one key.
    if (low > high) {
        error = "the lowest key in \"" + text + "\" is above the highest";
        return false;
    }
    keys = {static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
    return true;
}

bool parseKeyMapText(const std::string& text, KeyMap& map, std::string& error) {
    // parseKeyMap hands back a reason when it refuses the text and null when it accepts it.
    if (const char* why = parseKeyMap(text, map)) {
        error = std::string(why) + ", not \"" + text + "\"";
        return false;
    }
    return true;
}

bool parseOffset(const std::string& text, int highest, const char* what, int& value,
                 std::string& error) {
    const bool negative = !text.empty() && text[0] == '-';
    uint16_t magnitude = 0;
    // Only one leading minus is taken off, so "--24" and "+24" fail as non-digits, while "-0"
    // gives 0. `highest` must not be negative, because it is converted to unsigned here.
    if (!parseNumber(negative ? text.substr(1) : text, static_cast<unsigned>(highest), magnitude)) {
        error = std::string("the ") + what + " is a whole number from -" + std::to_string(highest) +
                " to " + std::to_string(highest) + ", not \"" + text + "\"";
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace sf2
