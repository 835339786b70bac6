// The program's own options, taken off the command line before GLUT sees the rest.
#pragma once

//! Where the knobs' mixed output goes.
enum class AudioOut { defaultOutput, jack };

struct Options {
    AudioOut audio = AudioOut::defaultOutput;  // --audio default|jack
    bool midiOut = false;                      // --midi-out
};

//! The options' lines of the usage text, for --help.
extern const char* const kOptionsUsage;

//! Take the program's options out of argv (argc shrinks; GLUT's own options stay). --help prints
//! the usage and ends with status 0; a wrong option says so and ends with status 2.
Options takeOptions(int& argc, char** argv);
