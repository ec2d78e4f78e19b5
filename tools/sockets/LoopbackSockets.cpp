// SPDX-License-Identifier: MIT
// What the local test servers need of their sockets.
#include "LoopbackSockets.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Recognises loopback addresses, finds a socket of this process by its pair of ports and resets
// its connection. A caller can pass findSocket's result straight to abortSocket, which answers the
// -1 of a failed search with false. No state is kept between calls: each search walks
// /proc/self/fd afresh, so it depends on Linux.
int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

} // namespace

bool isLoopbackAddress(const QString& host)
{
    // inet_pton reads numeric addresses only, so a name such as localhost gives false.
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

int findSocket(int localPort, int remotePort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Passes over "." and "..", which are not descriptor numbers.
        if (end == entry->d_name || *end != '\0')
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // One of the two calls fails for files, pipes and listening sockets, so only connected
        // sockets get as far as the port comparison.
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0
            || getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            found = int(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

bool abortSocket(int fd)
{
    if (fd < 0)
        return false;
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    // Linux disconnects a TCP socket "connected" to AF_UNSPEC by sending RST.
    ::connect(fd, &unspec, sizeof unspec);
    return true;
}
