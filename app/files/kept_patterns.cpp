// SPDX-License-Identifier: GPL-3.0-or-later
// Unsaved patterns kept at quit (see kept_patterns.h).
#include "app/files/kept_patterns.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/files/music_folder.h"

namespace {

// A kept file and when it was written, for the oldest to go first.
struct KeptFile {
    std::string path;
    struct timespec written;
};

bool olderThan(const KeptFile& a, const KeptFile& b) {
    if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
    if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec < b.written.tv_nsec;
    return a.path < b.path;
}

bool isPatternName(const std::string& name) {
    const std::string extension = kPatternExtension;
    return name.size() > extension.size() && name[0] != '.' &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

std::vector<KeptFile> keptFiles(const std::string& folder) {
    std::vector<KeptFile> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isPatternName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({path, st.st_mtim});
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
    struct tm local {};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(name) + kPatternExtension;
}

bool keepPattern(const std::string& folder, const std::string& bytes, std::time_t when,
                 std::string* path, std::string* error, std::size_t keep) {
    std::string stem = keptPatternName(when);
    stem.resize(stem.size() - std::string(kPatternExtension).size());
    if (!createNewPatternFile(folder, bytes, path, error, stem)) return false;
    keepNewest(folder, keep);
    return true;
}
