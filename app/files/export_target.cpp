// SPDX-License-Identifier: GPL-3.0-or-later
// Where an export may be written (see export_target.h).
#include "app/files/export_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

struct KindFacts {
    ExportKind kind;
    const char* name;        // as the messages say it
    const char* endings[2];  // the names' endings, lower case; nullptr for none more
    const char* magic;       // the file's first bytes
    std::size_t magicAt;     // where they stand
};

const KindFacts kKinds[] = {
    {ExportKind::wav, "WAV", {".wav", nullptr}, "WAVE", 8},
    {ExportKind::midi, "MIDI", {".mid", ".midi"}, "MThd", 0},
};

const KindFacts& factsOf(ExportKind kind) {
    for (const KindFacts& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[0];
}

bool endsWithNoCase(const std::string& s, const char* ending) {
    const std::size_t n = std::strlen(ending);
    if (s.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != ending[i])
            return false;
    return s[s.size() - n - 1] != '/';
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa = {};
    struct stat sb = {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether the file at path begins as a file of the kind does; a file that cannot be read is
// not one.
bool isOfKind(const std::string& path, const KindFacts& kind) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    char head[16] = {};
    const std::size_t want = kind.magicAt + std::strlen(kind.magic);
    const ssize_t n = ::pread(fd, head, want, 0);
    ::close(fd);
    return n == static_cast<ssize_t>(want) &&
           std::memcmp(head + kind.magicAt, kind.magic, std::strlen(kind.magic)) == 0;
}

}  // namespace

std::string exportRefusal(const std::string& out, const std::string& pattern, ExportKind kind) {
    const KindFacts& k = factsOf(kind);
    if (sameFile(out, pattern))
        return out + " is the pattern itself: the export would write over it";
    bool named = false;
    for (const char* ending : k.endings) named = named || (ending && endsWithNoCase(out, ending));
    if (!named) {
        std::string endings = k.endings[0];
        if (k.endings[1]) endings += " or " + std::string(k.endings[1]);
        return out + " is not a " + k.name + " file's name: a " + k.name +
               " export is written only to a name ending in " + endings;
    }
    struct stat st = {};
    // Anything but a file (a folder in the way) is the write's to refuse, as it is for a folder
    // that is missing.
    if (::stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !isOfKind(out, k))
        return out + " exists and is not a " + k.name + " file: it is not written over";
    return "";
}
