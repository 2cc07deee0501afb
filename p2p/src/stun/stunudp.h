#pragma once
#include <cstddef>
#include <cstdint>

// The UDP sockets of the STUN test. Addresses and ports in host byte order.
const int kStunInvalidSocket = -1;

// A UDP socket bound to port on interfaceAddress (0: any); kStunInvalidSocket
// when it cannot be made or bound.
int OpenUdpPort(uint16_t port, uint32_t interfaceAddress, bool verbose);
void CloseUdpPort(int fd);

// One datagram into buffer; length holds the buffer's size on entry and the
// datagram's on return. A datagram that fills the buffer is refused, so the
// data is always followed by a zero byte.
bool ReceiveUdpMessage(int fd, uint8_t* buffer, int& length, uint32_t& sourceAddress,
                       uint16_t& sourcePort, bool verbose);

// To the destination, or on a connected socket when the port is 0.
bool SendUdpMessage(int fd, const uint8_t* data, size_t length, uint32_t address, uint16_t port,
                    bool verbose);
