// SPDX-License-Identifier: GPL-3.0-or-later
// The command line (see options.h): one row per option, GLUT's as well as the program's own.
#include "app/shell/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/export/export_timeline.h"

namespace {

// Where the options' help starts in the usage.
constexpr std::size_t kHelpColumn = 25;

// One row serves three readers: parseOptions finds it by name and calls take, usage prints it, and
// optionHelp copies it out without take.
struct Option {
    const char* name;
    // Also decides the parsing: with a name here parseOptions insists on a non-empty value, with
    // nullptr it refuses one.
    const char* value;  // the value's name in the usage; nullptr for an option without one
    // Take the option's value (empty when it has none); false with the reason in *error.
    bool (*take)(Options* o, const std::string& value, std::string* error);
    const char* help;
};

// The lower bound of 1 keeps 0 free to mean "not given" in Options::passes, which checkTogether
// and runExports rely on.
bool takePasses(Options* o, const std::string& value, std::string* error) {
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // end stops at the first character that is not part of the number: "8x" leaves it on the x and
    // is refused, while "+8" reads as 8. A number too big for a long sets errno.
    if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > kExportMaxPasses) {
        *error = "--passes takes a whole number from 1 to " + std::to_string(kExportMaxPasses) +
                 ", not '" + value + "'";
        return false;
    }
    o->passes = static_cast<int>(n);
    return true;
}

// A repeated option replaces the earlier path. The path is not empty here, since parseOptions has
// refused that already, so exports() turns true.
bool takeWav(Options* o, const std::string& value, std::string*) {
    o->wavOut = value;
    return true;
}

bool takeMidi(Options* o, const std::string& value, std::string*) {
    o->midiOut = value;
    return true;
}

// Given twice, the last one stands, unlike --sync.
bool takeAudio(Options* o, const std::string& value, std::string* error) {
    if (value == "jack") {
        o->audio = AudioOut::jack;
    } else if (value == "default") {
        o->audio = AudioOut::defaultOutput;
    } else {
        *error = "--audio takes jack or default, not '" + value + "'";
        return false;
    }
    return true;
}

struct SyncName {
    const char* name;
    SyncSource source;
};

const SyncName kSyncNames[] = {
    {"link", SyncSource::link},
    {"midi", SyncSource::midi},
    {"jack", SyncSource::jack},
};

// One source at a time: a second --sync naming another is refused, not the last one taken.
bool takeSync(Options* o, const std::string& value, std::string* error) {
    for (const SyncName& s : kSyncNames) {
        if (value != s.name) continue;
        // Repeating the same source is harmless: link then link passes, link then midi is refused.
        if (o->sync != SyncSource::none && o->sync != s.source) {
            *error = "one --sync at a time";
            return false;
        }
        o->sync = s.source;
        return true;
    }
    *error = "--sync takes link, midi or jack, not '" + value + "'";
    return false;
}

bool takeMidiPort(Options* o, const std::string&, std::string*) {
    o->midiPort = true;
    return true;
}

bool takeHelp(Options* o, const std::string&, std::string*) {
    o->help = true;
    return true;
}

bool takeVersion(Options* o, const std::string&, std::string*) {
    o->version = true;
    return true;
}

// The order here is the order of the usage and of optionHelp. The help is plain text, so the "1 to
// 64 (2)" of --passes does not follow kExportMaxPasses or kExportDefaultPasses by itself.
const Option kOptions[] = {
    {"--export-wav", "OUT.wav", takeWav, "render PATTERN to a 44.1 kHz stereo 16-bit WAV file"},
    {"--export-midi", "OUT.mid", takeMidi,
     "write PATTERN as a Standard MIDI File (type 1, a track per ray)"},
    {"--passes", "N", takePasses, "passes through the shown circles to export, 1 to 64 (2)"},
    {"--audio", "OUTPUT", takeAudio,
     "default (the default), or jack: JACK client \"Gyrotone\", out_L and out_R"},
    {"--midi-out", nullptr, takeMidiPort,
     "notes, Start/Stop and MIDI clock on the JACK port midi_out"},
    {"--sync", "SOURCE", takeSync,
     "follow a session: link (Ableton Link), midi (clock in on midi_in), jack (transport)"},
    {"--help", nullptr, takeHelp, "print this usage"},
    {"--version", nullptr, takeVersion, "print the program's name and version"},
};

// Written by hand, not built from kOptions: a new row there does not show up in these lines.
const char* const kForms[] = {
    "gyrotone [GLUT options] [--audio jack|default] [--midi-out] [--sync link|midi|jack] "
    "[PATTERN]",
    "gyrotone --export-wav OUT.wav [--passes N] PATTERN",
    "gyrotone --export-midi OUT.mid [--passes N] PATTERN",
    "gyrotone --help",
    "gyrotone --version",
};

// GLUT takes these from the command line itself (glutInit); they are handed on as they are.
struct GlutOption {
    const char* name;
    bool hasValue;
};

// Names are matched whole, dashes included, so "-sync" is GLUT's and "--sync" the program's.
// hasValue tells parseOptions whether the next argument belongs to the option.
const GlutOption kGlutOptions[] = {
    {"-display", true}, {"-geometry", true}, {"-direct", false}, {"-indirect", false},
    {"-iconic", false}, {"-gldebug", false}, {"-sync", false},
};

// Only the full name matches, no abbreviation. The pointer is into the static table, so it stays
// valid; nullptr means unknown.
const Option* optionNamed(const std::string& name) {
    for (const Option& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

const GlutOption* glutOptionNamed(const std::string& name) {
    for (const GlutOption& o : kGlutOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// What the options say together: an export needs its PATTERN, and --passes an export.
bool checkTogether(const Options& o, std::string* error) {
    // Help and version skip the rules below, so "--help --passes 3" is accepted. An error in a
    // single argument has already ended the parse by then.
    if (o.help || o.version) return true;
    if (o.exports() && o.pattern.empty()) {
        *error = "an export needs a PATTERN file";
        return false;
    }
    if (o.sync != SyncSource::none && o.exports()) {
        *error = "--sync plays along in the window, not in an export";
        return false;
    }
    if (o.passes != 0 && !o.exports()) {
        *error = "--passes goes with --export-wav or --export-midi";
        return false;
    }
    return true;
}

// An empty pattern counts as none given, so an empty argument does not use up the one PATTERN.
bool takePattern(Options* o, const std::string& arg, std::string* error) {
    if (!o->pattern.empty()) {
        *error = "one PATTERN at most, not both '" + o->pattern + "' and '" + arg + "'";
        return false;
    }
    o->pattern = arg;
    return true;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
    // Filled locally and copied to *out at the end, so a failed parse leaves the caller's options
    // as they were.
    Options o;
    bool optionsEnd = false;  // after "--" every argument is a PATTERN
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is a PATTERN, not an option. The test for empty comes before arg[0] is looked
        // at.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!takePattern(&o, arg, error)) return false;
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // Compared with the whole argument, before any split at "=": "-geometry=VALUE" is not
        // found here and ends as an unknown option.
        if (const GlutOption* g = glutOptionNamed(arg)) {
            o.glutArgs.push_back(arg);
            if (g->hasValue) {
                if (i + 1 == args.size()) {
                    *error = arg + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like, and ++i keeps the loop from
                // reading it again.
                o.glutArgs.push_back(args[++i]);
            }
            continue;
        }
        // "--name value", or "--name=value".
        const std::size_t equals = arg.find('=');
        // Without "=" equals is npos and substr gives the whole argument. Only the first "="
        // splits: "--export-wav=a=b.wav" names the file "a=b.wav".
        const std::string name = arg.substr(0, equals);
        const Option* option = optionNamed(name);
        if (!option) {
            *error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (option->value && equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (option->value) {
            if (i + 1 == args.size()) {
                *error = name + " needs " + option->value;
                return false;
            }
            // Even an argument that begins with a hyphen is the value here: "--export-wav --help"
            // names a file "--help".
            value = args[++i];
        } else if (equals != std::string::npos) {
            *error = name + " takes no value";
            return false;
        }
        // Catches both "--passes=" and an empty argument after "--passes", so take never sees an
        // empty value for an option that needs one.
        if (option->value && value.empty()) {
            *error = name + " needs " + option->value;
            return false;
        }
        if (!option->take(&o, value, error)) return false;
    }
    // Checked after the last argument, so the options may come in any order: --passes may stand
    // before its --export-wav.
    if (!checkTogether(o, error)) return false;
    *out = o;
    return true;
}

std::string usage() {
    std::string u;
    // Both prefixes are seven characters wide, which lines the forms up under the first.
    for (const char* form : kForms)
        u += (u.empty() ? "usage: " : "       ") + std::string(form) + "\n";
    u += "\n"
         "PATTERN is a pattern file (.gyro): loaded at the start if it exists, else created by\n"
         "the first save (Ctrl+S). Ctrl+E exports the pattern as WAV beside its file.\n"
         "\n"
         "options:\n";
    for (const Option& o : kOptions) {
        std::string left = std::string("  ") + o.name;
        if (o.value) left += std::string(" ") + o.value;
        // At least two spaces part the columns: "  --passes N" is 12 characters and is padded to
        // 25, "  --export-midi OUT.mid" is 23 and just fits. A longer left side pushes its help to
        // the right.
        left.resize(std::max<std::size_t>(left.size() + 2, kHelpColumn), ' ');
        u += left + o.help + "\n";
    }
    u += "GLUT options:\n  ";
    for (const GlutOption& g : kGlutOptions)
        u += std::string(g.name) + (g.hasValue ? " VALUE " : " ");
    u += "\n";
    return u;
}

std::vector<const char*> usageForms() { return {std::begin(kForms), std::end(kForms)}; }

// The rows point at the table's string literals, so they stay valid after the call.
std::vector<OptionHelp> optionHelp() {
    std::vector<OptionHelp> rows;
    for (const Option& o : kOptions) rows.push_back({o.name, o.value, o.help});
    return rows;
}

std::vector<OptionHelp> glutOptionHelp() {
    std::vector<OptionHelp> rows;
    for (const GlutOption& g : kGlutOptions)
        rows.push_back({g.name, g.hasValue ? "VALUE" : nullptr, "handed on to GLUT"});
    return rows;
}
