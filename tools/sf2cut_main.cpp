// SPDX-License-Identifier: GPL-3.0-or-later
// sf2cut: cuts the instrument's six sound files, one preset each, out of a General MIDI SoundFont.
// Every file is cut in memory first and only then written, each through a temporary file.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sf2/sf2_extract.h"
#include "sf2/sf2_picks.h"
#include "sf2/sf2_reader.h"
#include "sf2/sf2_writer.h"

namespace {

constexpr int kExitError = 1;
// A command line that parseOptions refuses exits with 2, and a failure while cutting or writing
// exits with 1, so a calling script can tell the two apart.
constexpr int kExitUsage = 2;
constexpr const char* kUsage =
    "usage: sf2cut --source <bank.sf2> --out <folder> [--keys <low>-<high>]\n"
    "              [--pick <name.sf2>=<bank>:<preset> [--key-map <to>=<from>,...]\n"
    "               [--key-map-file <file>] [--transpose <semitones>] [--fine-tune <cents>]\n"
    "               [--attenuate <cB>]]...\n"
    "  Writes one SoundFont per pick into the folder, holding that preset alone at 0:0.\n"
    "  Any --pick replaces the default set of six sound files.\n"
    "  --keys keeps only what plays a key from low to high (default 0-127, every key).\n"
    "  After a --pick, for that pick alone:\n"
    "  --key-map plays on each key <to> what the source plays on <from>, at the source's pitch,\n"
    "    and nothing on keys it leaves out; --key-map-file reads the pairs from a file.\n"
    "  --transpose tunes the preset by whole semitones (-120 to 120), --fine-tune by cents\n"
    "    (-99 to 99), --attenuate makes it quieter by centibels (-1440 to 1440; 10 cB are\n"
    "    1 dB in the SoundFont's unit).\n";
constexpr const char* kSourcePackageHint =
    "sf2cut: the General MIDI SoundFont FluidR3_GM.sf2 comes with the package fluid-soundfont-gm;"
    " install it with: apt-get install fluid-soundfont-gm\n";

// Filled by parseOptions and only read afterwards. The key range is shared by all picks, while
// tuning, attenuation and key maps sit in each pick's own reshape.
struct Options {
    std::string source;
    std::string out;
    std::vector<sf2::Pick> picks;
    sf2::KeyRange keys;
};

// One finished file held in memory. The name and the counts are copied out for the report line, so
// the cut bank itself need not outlive cutOne.
struct Product {
    std::string path;
    std::string presetName;
    size_t instruments = 0;
    size_t samples = 0;
    std::vector<uint8_t> bytes;
};

// A file's whole text, for a key map kept in a file; false when it cannot be read.
bool readText(const std::string& path, std::string& text) {
    // A failed open leaves the stream in a failed state without end-of-file, which makes the final
    // test false.
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return in.good() || in.eof();
}

// Always returns false, so a parser can end in "return fail(...)" or "parse(...) || fail(error)";
// in the second form the message is printed only when the parse fails.
bool fail(const std::string& error) {
    std::fprintf(stderr, "sf2cut: %s\n", error.c_str());
    return false;
}

// An option that shapes the pick before it: --key-map, --key-map-file, --transpose,
// --fine-tune, --attenuate.
bool parseReshape(const std::string& flag, const std::string& value, sf2::Reshape& reshape) {
    // For --key-map the argument is itself the list of pairs; for --key-map-file the next line
    // replaces it with the file's content, so both end in the same parser.
    std::string error, text = value;
    if (flag == "--key-map-file" && !readText(value, text)) return fail("cannot read " + value);
    if (flag == "--key-map" || flag == "--key-map-file") {
        return sf2::parseKeyMapText(text, reshape.keyMap, error) || fail(error);
    }
    if (flag == "--fine-tune") {
        return sf2::parseOffset(value, sf2::kMostFineTune, "fine tuning", reshape.fineTune,
                                error) ||
               fail(error);
    }
    if (flag == "--transpose") {
        return sf2::parseOffset(value, sf2::kMostTranspose, "transposition", reshape.transpose,
                                error) ||
               fail(error);
    }
    // Reached by elimination, with no test for --attenuate. A flag added to isReshape without a
    // branch above would be read here as an attenuation.
    return sf2::parseOffset(value, sf2::kMostAttenuation, "attenuation", reshape.attenuation,
                            error) ||
           fail(error);
}

bool isReshape(const std::string& flag) {
    return flag == "--key-map" || flag == "--key-map-file" || flag == "--transpose" ||
           flag == "--fine-tune" || flag == "--attenuate";
}

// Fills `options`; returns false, having said why, when the command line is not usable.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // A known flag in last place, with no value after it, gets the same message as an unknown
        // one.
        if (i + 1 >= argc || (flag != "--source" && flag != "--out" && flag != "--keys" &&
                              flag != "--pick" && !isReshape(flag))) {
            return fail("unexpected argument \"" + flag + "\"");
        }
        // Takes the next word as the value whatever it looks like, and moves the index past it. A
        // repeated --source or --out overwrites the earlier one.
        const std::string value = argv[++i];
        if (flag == "--source") options.source = value;
        if (flag == "--out") options.out = value;
        std::string error;
        if (flag == "--keys" && !sf2::parseKeyRange(value, options.keys, error)) return fail(error);
        if (isReshape(flag)) {
            // Order matters here: in "--pick a.sf2=0:5 --transpose 12 --pick b.sf2=0:6" the 12
            // goes to a.sf2 alone, because back() is the latest pick at that moment. The check
            // also keeps back() from being called on an empty list.
            if (options.picks.empty())
                return fail(flag + " belongs to a --pick: give it after one");
            if (!parseReshape(flag, value, options.picks.back().reshape)) return false;
        }
        if (flag != "--pick") continue;
        sf2::Pick pick;
        if (!sf2::parsePick(value, pick, error)) return fail(error);
        // The file name alone decides the output path, so two picks sharing one would write to the
        // same file.
        for (const sf2::Pick& earlier : options.picks) {
            if (earlier.fileName == pick.fileName) return fail(pick.fileName + " is picked twice");
        }
        options.picks.push_back(pick);
    }
    if (options.source.empty() || options.out.empty()) {
        return fail("both --source and --out are needed");
    }
    // Filled in only after the loop, so that a single --pick is enough to leave the defaults out.
    if (options.picks.empty()) options.picks = sf2::defaultPicks();
    return true;
}

// Cuts and encodes one pick without writing anything. The range from --keys applies to it wherever
// that option stood on the command line.
Product cutOne(const sf2::Sf2File& source, const sf2::Pick& pick, const Options& options) {
    try {
        sf2::Cut cut = sf2::cutPreset(source, pick.bank, pick.program, options.keys, pick.reshape);
        // Has to come before encodeBank below, or the text would not be in the encoded bytes.
        cut.bank.infoTexts.push_back({"ISFT", "sf2cut"});
        return {options.out + "/" + pick.fileName, cut.bank.presets.front().name,
                cut.bank.instruments.size(), cut.bank.samples.size(), sf2::encodeBank(cut.bank)};
    } catch (const sf2::Error& error) {
        // Keeps the kind while adding the file name to the message, since main chooses its package
        // hint by the kind.
        throw sf2::Error(error.kind(),
                         std::string(error.what()) + " (wanted for " + pick.fileName + ")");
    }
}

int run(const Options& options) {
    // Opened once and shared by all the cuts.
    const sf2::Sf2File source(options.source);
    std::vector<Product> products;
    // This loop finishes before the folder is created, so a preset that cannot be cut leaves the
    // output folder untouched.
    for (const sf2::Pick& pick : options.picks) {
        products.push_back(cutOne(source, pick, options));
    }

    std::error_code error;
    // Creates missing parents too, and a folder that already exists is no error. The error_code
    // form lets a failure be rethrown as sf2::Error with the path in it.
    std::filesystem::create_directories(options.out, error);
    if (error) {
        throw sf2::Error(sf2::ErrorKind::WriteFailed, options.out + ": " + error.message());
    }
    // Files are written one by one: if a later one fails, those already written stay in place.
    for (const Product& product : products) {
        sf2::writeFileAtomically(product.path, product.bytes);
        std::printf("sf2cut: wrote %s: \"%s\", %zu instruments, %zu samples, %zu bytes\n",
                    product.path.c_str(), product.presetName.c_str(), product.instruments,
                    product.samples, product.bytes.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    try {
        // Errors travel here as exceptions; both handlers fall through to the last return.
        return run(options);
    } catch (const sf2::Error& error) {
        // Handlers are tried in order, so this one stays first to have kind() at hand.
        std::fprintf(stderr, "sf2cut: %s\n", error.what());
        if (error.kind() == sf2::ErrorKind::Missing) std::fputs(kSourcePackageHint, stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sf2cut: %s\n", error.what());
    }
    return kExitError;
}
