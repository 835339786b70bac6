// The program's own options (see options.h): one row per option.
#include "app/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Takes the program's own options out of the command line and leaves the other arguments, in their
// order, for the next reader of argv. takeOptions asks takeOne at each position how many arguments
// to drop. Help and wrong input end the process inside that call, so takeOptions returns only when
// the whole line was accepted; a repeated --audio leaves the last value.
const char* const kOptionsUsage =
    "Usage: gyrotone [OPTION]... [GLUT OPTION]...\n"
    "  --audio default   play the knobs through the default audio output (the default)\n"
    "  --audio jack      play them through JACK, as client \"Gyrotone\" with ports out_L and\n"
    "                    out_R, connected to the system playback ports; without a JACK\n"
    "                    server, through the default output\n"
    "  --midi-out        send the sequencer's notes, Start/Stop and MIDI clock (24 per quarter\n"
    "                    note, a step being a sixteenth) on the JACK port midi_out\n"
    "  --help            show this help and quit\n";

namespace {

[[noreturn]] void wrong(const char* what) {
    std::fprintf(stderr, "gyrotone: %s (see --help)\n", what);
    std::fflush(stderr);
    std::exit(2);
}

// An option and the number of arguments it takes from argv[i] on; 0 when argv[i] is not ours.
int takeOne(int argc, char** argv, int i, Options& o) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0) {
        std::fputs(kOptionsUsage, stdout);
        std::exit(0);
    }
    if (std::strcmp(a, "--midi-out") == 0) {
        o.midiOut = true;
        return 1;
    }
    // --audio OUTPUT or --audio=OUTPUT
    const bool joined = std::strncmp(a, "--audio=", 8) == 0;
    if (joined || std::strcmp(a, "--audio") == 0) {
        if (!joined && i + 1 >= argc) wrong("--audio needs jack or default");
        const char* value = joined ? a + 8 : argv[i + 1];
        if (std::strcmp(value, "jack") == 0) {
            o.audio = AudioOut::jack;
        } else if (std::strcmp(value, "default") == 0) {
            o.audio = AudioOut::defaultOutput;
        } else {
            wrong("--audio takes jack or default");
        }
        return joined ? 1 : 2;
    }
    // A single dash or a plain word falls through to 0 and stays in argv; a bare -- is refused
    // too.
    if (std::strncmp(a, "--", 2) == 0) wrong("unknown option");
    return 0;
}

}  // namespace

Options takeOptions(int& argc, char** argv) {
    Options o;
    int kept = 1;
    for (int i = 1; i < argc;) {
        const int taken = takeOne(argc, argv, i, o);
        // Compacts in place: kept never passes i, so only entries already read are overwritten.
        // With --audio jack -iconic, i jumps from 1 to 3, -iconic moves to argv[1] and argc
        // becomes 2.
        if (taken == 0) argv[kept++] = argv[i++];
        i += taken;
    }
    argc = kept;
    argv[argc] = nullptr;
    return o;
}
