// SPDX-License-Identifier: GPL-3.0-or-later
// A private network for a test process (see private_network.h).
#include "private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace e2e {

namespace {

// Without root a user namespace comes first, in which this user is root, as `unshare -rn`.
bool unshareAsUser() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    return true;
}

}  // namespace

std::string enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0 && !unshareAsUser())
        return std::string("unshare of the network: ") + std::strerror(errno);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (ioctl(s, SIOCGIFFLAGS, &lo) != 0) {
        error = std::string("the loopback's flags: ") + std::strerror(errno);
    } else {
        lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
        if (ioctl(s, SIOCSIFFLAGS, &lo) != 0)
            error = std::string("bringing the loopback up: ") + std::strerror(errno);
    }
    close(s);
    return error;
}

}  // namespace e2e
