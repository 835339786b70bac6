// SPDX-License-Identifier: GPL-3.0-or-later
// Unsaved patterns kept at quit (see kept_patterns.h).
#include "app/files/kept_patterns.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/files/atomic_file.h"
#include "app/files/music_folder.h"

namespace {

// A kept file and its place in time: its name's date and time, then its number among those of
// the same second (the bare name is the first).
struct KeptFile {
    std::string path;
    std::string stamp;
    long number = 1;
};

bool olderThan(const KeptFile& a, const KeptFile& b) {
    if (a.stamp != b.stamp) return a.stamp < b.stamp;
    return a.number < b.number;
}

// Whether name is a kept pattern's, 2027-01-31_18-05-09.gyro or 2027-01-31_18-05-09-2.gyro;
// *file then holds its stamp and number. Other files of the folder are the user's and stay.
bool keptName(const std::string& name, KeptFile* file) {
    static const std::string kForm = "0000-00-00_00-00-00";
    const std::string extension = kPatternExtension;
    if (name.size() < kForm.size() + extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kForm[i] == '0' ? !digit : name[i] != kForm[i]) return false;
    }
    file->stamp = name.substr(0, kForm.size());
    const std::string rest =
        name.substr(kForm.size(), name.size() - kForm.size() - extension.size());
    if (rest.empty()) return true;
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != '-') return false;
    file->number = 0;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return false;
        file->number = file->number * 10 + (rest[i] - '0');
    }
    return true;
}

std::vector<KeptFile> keptFiles(const std::string& folder) {
    std::vector<KeptFile> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        KeptFile file;
        if (!keptName(entry->d_name, &file)) continue;
        file.path = folder + "/" + entry->d_name;
        struct stat st = {};
        if (::lstat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(file);
    }
    ::closedir(dir);
    return files;
}

void keepNewest(const std::string& folder, std::size_t keep) {
    std::vector<KeptFile> files = keptFiles(folder);
    if (files.size() <= keep) return;
    std::sort(files.begin(), files.end(), olderThan);
    for (std::size_t i = 0; i + keep < files.size(); ++i) ::unlink(files[i].path.c_str());
}

}  // namespace

std::string keptPatternFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is to be ignored, as for any XDG base folder.
    const std::string base = (state != nullptr && state[0] == '/')
                                 ? std::string(state)
                                 : homeFolderOfUser() + "/.local/state";
    return base + "/gyrotone/unsaved";
}

std::string keptPatternName(std::time_t when) {
    struct tm local = {};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(name) + kPatternExtension;
}

bool keepPattern(const std::string& folder, const std::string& bytes, std::time_t when,
                 std::string* path, std::string* error, std::size_t keep) {
    if (!makeFolders(folder, error)) return false;
    KeptFile self;
    keptName(keptPatternName(when), &self);
    // After the last of the same second, never in a gap the pruning left: the numbers tell the
    // order the files came in.
    long number = 0;
    for (const KeptFile& file : keptFiles(folder))
        if (file.stamp == self.stamp && file.number > number) number = file.number;
    const std::string extension = kPatternExtension;
    for (int tries = 0; tries < 1000; ++tries) {
        ++number;
        *path = folder + "/" + self.stamp + (number == 1 ? "" : "-" + std::to_string(number)) +
                extension;
        // Taken since the folder was read, by another program's quit at the same moment: the
        // next number.
        if (writeFileAtomically(*path, bytes, FilePlacing::createNew, error)) {
            keepNewest(folder, keep);
            return true;
        }
        if (::access(path->c_str(), F_OK) != 0) return false;
    }
    return false;
}
