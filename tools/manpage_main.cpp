// SPDX-License-Identifier: GPL-3.0-or-later
// gyrotone-manpage: writes the manual page gyrotone(1) from its template, putting in the tables
// the program itself answers from: the command line's forms and options (what --help prints)
// the key tables with the pointer's presses, and the sound files of the rays' table. A new option
// or key is in the page at the next build, and cannot be left out of it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/controls.h"
#include "app/shell/options.h"
#include "state/ray_sounds.h"

namespace {

constexpr const char* kUsage = "usage: gyrotone-manpage TEMPLATE OUT\n";

// The template's lines that the tables replace, each a roff comment line of its own.
constexpr const char* kSynopsisMark = ".\\\" table: synopsis";
constexpr const char* kOptionsMark = ".\\\" table: options";
constexpr const char* kGlutOptionsMark = ".\\\" table: glut-options";
constexpr const char* kKeysMark = ".\\\" table: keys";
constexpr const char* kSoundFilesMark = ".\\\" table: sound-files";

// Text as roff prints it: a backslash is escaped, and a line never starts with a control
// character. Hyphens stay hyphens; those of option names are written as minus signs.
std::string roffText(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\e") : std::string(1, c);
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A command-line word: its hyphens are minus signs, so that the page can be searched and
// copied from.
std::string roffWord(const std::string& word) {
    std::string out;
    for (char c : roffText(word)) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string synopsis() {
    std::string out;
    for (const char* form : usageForms()) {
        // The command's name on the .SY line, its arguments after it.
        std::istringstream words(form);
        std::string name;
        words >> name;
        std::string line;
        for (std::string word; words >> word;) line += (line.empty() ? "" : " ") + roffWord(word);
        out += ".SY " + roffWord(name) + "\n" + line + "\n.YS\n";
    }
    return out;
}

std::string optionList(const std::vector<OptionHelp>& rows) {
    std::string out;
    for (const OptionHelp& o : rows) {
        // The tag on one line: the name in bold, its value's name in italics.
        if (o.value)
            out += ".TP\n.BI \"" + roffWord(o.name) + " \" " + roffWord(o.value) + "\n";
        else
            out += ".TP\n.B " + roffWord(o.name) + "\n";
        out += roffText(o.help) + "\n";
    }
    return out;
}

// The help card's lines: "KEY - what it does" becomes an entry tagged with the key; a line
// without a key (the mouse's) stands as a paragraph of its own.
std::string keyList() {
    std::string out;
    for (const std::string& line : keyHelpLines()) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            out += ".PP\n" + roffText(line) + "\n";
        else
            out += ".TP\n.B " + roffText(line.substr(0, dash)) + "\n" +
                   roffText(line.substr(dash + 3)) + "\n";
    }
    return out;
}

// The six sound files in ray order, each with the sound the build cuts into it.
std::string soundFiles() {
    std::string out;
    for (const RaySound& r : kRaySounds)
        out += (out.empty() ? "" : ",\n") + roffText(r.file) + " (" + roffText(r.sound) + ")";
    return out + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "gyrotone-manpage: cannot read %s\n", argv[1]);
        return 1;
    }
    const struct {
        const char* mark;
        std::string text;
    } tables[] = {{kSynopsisMark, synopsis()},
                  {kOptionsMark, optionList(optionHelp())},
                  {kGlutOptionsMark, optionList(glutOptionHelp())},
                  {kKeysMark, keyList()},
                  {kSoundFilesMark, soundFiles()}};
    std::string page;
    std::string line;
    int placed = 0;
    while (std::getline(in, line)) {
        bool table = false;
        for (const auto& t : tables) {
            if (line != t.mark) continue;
            page += t.text;
            table = true;
            ++placed;
        }
        if (!table) page += line + "\n";
    }
    if (placed != static_cast<int>(std::size(tables))) {
        std::fprintf(stderr, "gyrotone-manpage: %s lacks a table's mark line\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "gyrotone-manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
