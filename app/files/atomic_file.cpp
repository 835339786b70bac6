// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all (see atomic_file.h).
#include "app/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Temporary names tried before giving up: each taken one belongs to a save under way elsewhere,
// or to one that was cut short.
constexpr int kTemporaryTries = 100;

// [SECTION] The temporary files being written

// A signal that ends the program leaves no destructor to run: the temporary files under way
// are named here, so that its handler can remove them with nothing but unlink. A slot is free
// (0), being filled (1) or names a file (2); a handler reads only the slots that name one.
constexpr int kTemporarySlots = 16;

struct TemporarySlot {
    std::atomic<int> state{0};
    char path[PATH_MAX] = {};
};

TemporarySlot g_temporaries[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// The slot now naming path, or -1 when every slot is taken (the file is then not removed by a
// signal, as before there were slots).
int keepTemporaryName(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        int free = 0;
        if (!g_temporaries[i].state.compare_exchange_strong(free, 1, std::memory_order_acquire))
            continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void forgetTemporaryName(int slot) {
    if (slot >= 0) g_temporaries[slot].state.store(0, std::memory_order_release);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename itself lives in the folder's entry: without this the new name may not survive a
// power cut that the file's own data survives.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Give temporary the name path only where no file has it: renameat2 where the file system
// knows RENAME_NOREPLACE, else a hard link, which fails as well when the name is taken.
int placeNew(const std::string& temporary, const std::string& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(temporary.c_str(), path.c_str()) != 0) return -1;
    ::unlink(temporary.c_str());
    return 0;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    const std::string prefix =
        folderOf(path) + "/." + baseOf(path) + "." + std::to_string(::getpid()) + ".";
    for (int n = 0; n < kTemporaryTries; ++n) {
        temporary_ = prefix + std::to_string(n) + ".tmp";
        // 0666 under the user's umask: the file ends up as any other the user makes.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ >= 0) slot_ = keepTemporaryName(temporary_);
    if (fd_ < 0) {
        temporary_.clear();
        fail(nullptr);
    }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(const char* what) {
    if (error_.empty()) {
        error_ = "cannot write " + path_ + ": " + (what ? what : std::strerror(errno));
    }
    discard();
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    forgetTemporaryName(slot_);
    slot_ = -1;
}

void AtomicFile::write(const void* data, std::size_t size) { writeAll(data, size, nullptr); }

void AtomicFile::writeAt(std::size_t offset, const void* data, std::size_t size) {
    writeAll(data, size, &offset);
}

void AtomicFile::writeAll(const void* data, std::size_t size, std::size_t* offset) {
    const char* at = static_cast<const char*>(data);
    while (ok() && size > 0) {
        const ssize_t n = offset != nullptr ? ::pwrite(fd_, at, size, static_cast<off_t>(*offset))
                                            : ::write(fd_, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            fail(nullptr);
            return;
        }
        at += n;
        if (offset != nullptr) *offset += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

bool AtomicFile::commit(FilePlacing placing) {
    if (!ok()) return false;
    // A file replaced keeps the permissions its user gave it.
    struct stat old = {};
    if (placing == FilePlacing::replace && ::stat(path_.c_str(), &old) == 0)
        ::fchmod(fd_, old.st_mode & 07777);
    // The data reaches the disk before the name does, so the name never shows a part of it.
    if (::fsync(fd_) != 0) {
        fail(nullptr);
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(nullptr);
        return false;
    }
    const int placed = placing == FilePlacing::replace
                           ? std::rename(temporary_.c_str(), path_.c_str())
                           : placeNew(temporary_, path_);
    if (placed != 0) {
        fail(errno == EEXIST ? "a file of that name exists already" : nullptr);
        return false;
    }
    temporary_.clear();
    forgetTemporaryName(slot_);
    slot_ = -1;
    syncFolder(folderOf(path_));
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, FilePlacing placing,
                         std::string* error) {
    AtomicFile file(path);
    file.write(bytes.data(), bytes.size());
    if (file.commit(placing)) return true;
    *error = file.error();
    return false;
}

void removeTemporaryFiles() {
    for (TemporarySlot& slot : g_temporaries)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool makeFolders(const std::string& folder, std::string* error) {
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (part.empty() || ::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
        *error = "cannot make the folder " + part + ": " + std::strerror(errno);
        return false;
    }
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0) {
        *error = "cannot make the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "cannot make the folder " + folder + ": a file has its name";
        return false;
    }
    return true;
}
