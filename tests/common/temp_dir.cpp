// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' private temporary folder (see temp_dir.h).
#include "temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) : owner_(::getpid()) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    if (::getpid() != owner_) return;
    // remove_all never follows a symbolic link: a link is removed, not what it points at.
    std::error_code error;
    fs::remove_all(path_, error);
    if (error)
        std::fprintf(stderr, "cannot remove %s: %s\n", path_.c_str(), error.message().c_str());
}

std::vector<std::string> TempDir::entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
