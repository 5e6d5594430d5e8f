/*
 * Wraps one IPv4 datagram socket and the name lookup it needs. Connect and Bind both go through
 * Open, which resolves the host, makes the socket and keeps it only once the system call has
 * succeeded. Addresses and ports are held in host byte order and converted where they meet the
 * socket calls. Operations that can fail return 0 or an errno value, and calls interrupted by a
 * signal are repeated.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

sockaddr_in ToSockaddr(const UdpAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.address);
    return sa;
}

// A datagram socket that child processes do not inherit.
int NewSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

}  // namespace

int ResolveIPv4(const std::string& host, uint32_t* address) {
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        *address = ntohl(dotted.s_addr);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // Lookup failures of whatever kind become one errno value, because getaddrinfo has error codes
    // of its own.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
        return EHOSTUNREACH;
    }
    *address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(list);
    return 0;
}

bool LocalHostAddress(uint32_t* address) {
    char name[128] = {};
    // The last byte is held back and stays zero, so a name cut short is still terminated.
    if (gethostname(name, sizeof name - 1) != 0) {
        return false;
    }
    return ResolveIPv4(name, address) == 0;
}

std::string FormatIPv4(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

UdpSocket::~UdpSocket() { Close(); }

int UdpSocket::Open(const std::string& host, uint16_t port, bool bindToIt) {
    // The old socket goes first, so a failed Open leaves this object closed, not on its former
    // address.
    Close();
    UdpAddress address{0, port};
    if (const int rc = ResolveIPv4(host, &address.address); rc != 0) {
        return rc;
    }
    const int s = NewSocket();
    if (s < 0) {
        return errno;
    }
    const sockaddr_in sa = ToSockaddr(address);
    const auto* raw = reinterpret_cast<const sockaddr*>(&sa);
    if ((bindToIt ? bind(s, raw, sizeof sa) : connect(s, raw, sizeof sa)) != 0) {
        // Saved before close, which may change errno.
        const int rc = errno;
        close(s);
        return rc;
    }
    fd = s;
    // A bound socket has no fixed peer; Close has already reset the field.
    if (!bindToIt) {
        peer = address;
    }
    return 0;
}

int UdpSocket::Connect(const std::string& host, uint16_t port) { return Open(host, port, false); }

int UdpSocket::Bind(const std::string& address, uint16_t port) { return Open(address, port, true); }

void UdpSocket::Close() {
    if (fd < 0) {
        return;
    }
    // On a socket that is only bound, shutdown fails with ENOTCONN; the result is not needed, as
    // close follows either way.
    shutdown(fd, SHUT_WR);
    close(fd);
    fd = -1;
    peer = {};
}

int UdpSocket::Send(const void* data, std::size_t length) {
    if (fd < 0) {
        return EBADF;
    }
    ssize_t sent;
    do {
        sent = send(fd, data, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

int UdpSocket::SendTo(const void* data, std::size_t length, const UdpAddress& to) {
    if (fd < 0) {
        return EBADF;
    }
    const sockaddr_in sa = ToSockaddr(to);
    ssize_t sent;
    do {
        sent = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

int UdpSocket::Receive(void* buffer, std::size_t capacity, std::size_t* length, int timeoutMs,
                       UdpAddress* from) {
    *length = 0;
    if (fd < 0) {
        return EBADF;
    }
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        // A negative timeout would make poll wait without end; here it means do not wait.
        ready = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return errno;
    }
    if (ready == 0) {
        return ETIMEDOUT;
    }
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    ssize_t got;
    do {
        // MSG_TRUNC makes recvfrom return the datagram's true size.
        got = recvfrom(fd, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa),
                       &saLength);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // poll may announce a datagram that the kernel then discards, for instance for a bad
        // checksum. MSG_DONTWAIT keeps recvfrom from blocking then, and the caller sees a timeout.
        return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
    }
    *length = static_cast<std::size_t>(got);
    if (from != nullptr) {
        *from = UdpAddress{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    }
    // A datagram of 1500 bytes read into 1000 fills the buffer, sets *length to 1500 and returns
    // EMSGSIZE; the rest of it is lost. The sender is filled in for this case too.
    return *length > capacity ? EMSGSIZE : 0;
}

// After Bind with port 0 the system picks the port, and getsockname tells which one.
UdpAddress UdpSocket::LocalAddress() const {
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &saLength) != 0) {
        return {};
    }
    return UdpAddress{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

}  // namespace platform
