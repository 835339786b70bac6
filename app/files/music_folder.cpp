// SPDX-License-Identifier: GPL-3.0-or-later
// The music folder and the names of new pattern files (see music_folder.h).
#include "app/files/music_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/files/atomic_file.h"

namespace {

constexpr const char* kMusicKey = "XDG_MUSIC_DIR";
constexpr const char* kHomeVariable = "$HOME";
// Names tried before giving up: a folder this full is not one the user keeps patterns in.
constexpr int kNewNameTries = 100000;

std::string getenvOr(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : otherwise;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const std::size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The value of a line as the shell would read it from user-dirs.dirs: in double quotes, with
// backslash escapes, and $HOME at its start standing for the home folder.
std::string valueOf(std::string raw, const std::string& home) {
    raw = trimmed(raw);
    std::string value;
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
            value += raw[i];
        }
    } else {
        value = raw;
    }
    const std::string homeVariable = kHomeVariable;
    if (value.compare(0, homeVariable.size(), homeVariable) == 0) {
        const std::string rest = value.substr(homeVariable.size());
        if (rest.empty() || rest[0] == '/') value = home + rest;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string musicFolderFrom(const std::string& userDirs, const std::string& home) {
    std::istringstream lines(userDirs);
    std::string line;
    std::string found;
    // The last line for the key counts, as when the shell sources the file.
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || trimmed(line.substr(0, eq)) != kMusicKey) continue;
        found = valueOf(line.substr(eq + 1), home);
    }
    // Only an absolute folder is one; the home folder itself means the user has none set up.
    std::string homeBare = home;
    while (homeBare.size() > 1 && homeBare.back() == '/') homeBare.pop_back();
    if (found.empty() || found[0] != '/' || found == homeBare) return "";
    return found;
}

std::string homeFolderOfUser() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string musicFolder() {
    const std::string home = homeFolderOfUser();
    std::string config = getenvOr("XDG_CONFIG_HOME", "");
    // A relative XDG_CONFIG_HOME is to be ignored, as for any XDG base folder.
    if (config.empty() || config[0] != '/') config = home + "/.config";
    const std::string fromFile = musicFolderFrom(readText(config + "/user-dirs.dirs"), home);
    return fromFile.empty() ? home + "/Music" : fromFile;
}

bool createNewPatternFile(const std::string& folder, const std::string& bytes, std::string* path,
                          std::string* error, const std::string& stem) {
    if (!makeFolders(folder, error)) return false;
    for (int n = 1; n <= kNewNameTries; ++n) {
        const std::string name = stem.empty() ? "pattern-" + std::to_string(n)
                                 : n == 1     ? stem
                                              : stem + "-" + std::to_string(n);
        const std::string candidate = folder + "/" + name + kPatternExtension;
        if (::access(candidate.c_str(), F_OK) == 0) continue;
        AtomicFile file(candidate);
        file.write(bytes.data(), bytes.size());
        if (file.commit(FilePlacing::createNew)) {
            *path = candidate;
            return true;
        }
        // Taken since it was looked at: by another save at the same moment. Try the next.
        if (::access(candidate.c_str(), F_OK) == 0) continue;
        *error = file.error();
        return false;
    }
    *error = "cannot write a new pattern in " + folder + ": every name is taken";
    return false;
}

std::string wavPathFor(const std::string& patternPath) {
    const std::size_t slash = patternPath.rfind('/');
    const std::size_t dot = patternPath.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? patternPath.substr(0, dot) : patternPath) + ".wav";
}
