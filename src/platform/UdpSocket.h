#pragma once
// An IPv4 UDP socket: the client side of the controller link (connected to one
// peer, so the kernel drops datagrams from anyone else) and the server side of
// the board simulator (bound to an address and port).
//
// Errors are errno values (ETIMEDOUT for a receive time-out, EMSGSIZE for a
// datagram larger than the buffer, EHOSTUNREACH for a host name that cannot be
// resolved), 0 meaning success.
//
// Thread rule: one thread at a time per socket; Close must not race a call in
// progress (the caller serialises them). The descriptor is closed by Close or
// the destructor.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An IPv4 address and port, both in host byte order.
struct UdpAddress {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const UdpAddress&) const = default;
};

// Resolves a host name or a dotted IPv4 address to its first IPv4 address.
// 0 or EHOSTUNREACH.
int ResolveIPv4(const std::string& host, uint32_t* address);

// The first IPv4 address of this computer's own host name; false when the name
// or its address cannot be found.
bool LocalHostAddress(uint32_t* address);

// "a.b.c.d" of an address in host byte order.
std::string FormatIPv4(uint32_t address);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates a socket connected to host:port (no datagram is sent). Closes a
    // socket already held first. 0 or an errno value; on failure the socket
    // stays closed.
    int Connect(const std::string& host, uint16_t port);
    // Creates a socket bound to address:port (address a host name or dotted
    // IPv4 address). 0 or an errno value.
    int Bind(const std::string& address, uint16_t port);

    bool IsOpen() const { return fd >= 0; }
    // Shuts the sending side down and closes the socket; nothing when closed.
    void Close();

    // Sends one datagram to the connected peer. 0 or an errno value.
    int Send(const void* data, std::size_t length);
    // Sends one datagram to `to` (bound sockets). 0 or an errno value.
    int SendTo(const void* data, std::size_t length, const UdpAddress& to);

    // Waits at most timeoutMs for one datagram and stores it in buffer. 0 with
    // *length its size; ETIMEDOUT when none came; EMSGSIZE (with *length the
    // datagram's true size) when it did not fit capacity, the rest dropped.
    // from, when given, receives the sender.
    int Receive(void* buffer, std::size_t capacity, std::size_t* length, int timeoutMs,
                UdpAddress* from = nullptr);

    // The local address and port (after Bind or the first Send).
    UdpAddress LocalAddress() const;
    // The address and port a connected socket sends to; zero otherwise.
    UdpAddress PeerAddress() const { return peer; }

private:
    // Connect and Bind: a new socket connected or bound to host:port.
    int Open(const std::string& host, uint16_t port, bool bindToIt);

    int fd = -1;
    UdpAddress peer;
};

}  // namespace platform
