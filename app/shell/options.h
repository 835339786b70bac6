// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: GLUT's own options, the program's options and at most one PATTERN.
//
// The options are one table (options.cpp): each row names an option, the value it takes and
// what it sets, with its line of the usage. An option of the program's own is one more row.
#pragma once

#include <string>
#include <vector>

#include "app/model/session_step.h"  // SyncSource

//! Where the knobs' mixed output goes.
enum class AudioOut { defaultOutput, jack };

struct Options {
    std::string pattern;                       // PATTERN, or empty for none
    std::string wavOut;                        // --export-wav OUT
    std::string midiOut;                       // --export-midi OUT
    int passes = 0;                            // --passes N; 0 when not given
    bool help = false;                         // --help
    bool version = false;                      // --version
    AudioOut audio = AudioOut::defaultOutput;  // --audio default|jack
    bool midiPort = false;                     // --midi-out: the JACK port midi_out
    SyncSource sync = SyncSource::none;        // --sync link|midi|jack
    std::vector<std::string> glutArgs;         // GLUT's options with their values, in their order

    //! True when the command renders a file instead of opening the window.
    bool exports() const { return !wavOut.empty() || !midiOut.empty(); }
};

//! Parse the arguments after the program's name; false with the reason in *error (a usage
//! error, to be shown with the usage).
bool parseOptions(const std::vector<std::string>& args, Options* out, std::string* error);
//! The usage of every form of the command line, one line each, then the options.
std::string usage();

//! One row of the options table as its help shows it (the man page is made from these).
struct OptionHelp {
    const char* name;
    const char* value;  // the value's name, or nullptr for an option without one
    const char* help;
};
//! The forms of the command line, as the usage's first lines give them.
std::vector<const char*> usageForms();
//! The program's options, in the usage's order.
std::vector<OptionHelp> optionHelp();
//! GLUT's options, which the program hands on; value is "VALUE" for those that take one.
std::vector<OptionHelp> glutOptionHelp();
