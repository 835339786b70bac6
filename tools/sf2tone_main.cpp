// SPDX-License-Identifier: GPL-3.0-or-later
// sf2tone: writes the sine-tone test SoundFont to each file named on the command line, so that
// end-to-end tests can find the played notes in recorded output by their pitch.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "sf2/sf2_tone.h"
#include "sf2/sf2_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: sf2tone --out <file.sf2> [--out <file.sf2>]...\n"
    "  Writes a SoundFont whose preset 0:0 plays a sine tone at the pitch of the key.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> outputs;
    for (int i = 1; i + 1 < argc && std::string(argv[i]) == "--out"; i += 2)
        outputs.push_back(argv[i + 1]);
    if (outputs.empty() || static_cast<int>(2 * outputs.size() + 1) != argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const std::vector<uint8_t> bytes = sf2::encodeBank(sf2::makeToneBank());
        for (const std::string& output : outputs) {
            const std::filesystem::path parent = std::filesystem::path(output).parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent);
            sf2::writeFileAtomically(output, bytes);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sf2tone: %s\n", error.what());
        return 1;
    }
    return 0;
}
