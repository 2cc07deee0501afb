#pragma once
#include <cstddef>
#include <cstdint>

namespace wexmar {

// The add-in's side of the four loopback links to the runtime. The two TCP
// ports are their base port plus the user number ("UserNo"), which both
// sides read alike; the data connections of the runtime's answers and
// commands come on whatever port their pipe message names.
namespace channels {

const uint16_t kRequestPort = 9250;       // our requests, TCP to the runtime
const uint16_t kCommandAnswerPort = 9550; // our answers to its commands, TCP

const char* const kAnswerPipe = "tsvrruntimeaddin_write";
const char* const kCommandPipe = "tsvraddinread";

// Presence locks: the runtime holds the first for its whole life, the add-in
// the second while its command server runs. The platform's "Global\\" prefix
// has no meaning here: the locks are the user's own.
const char* const kRuntimeLock = "{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B6}";
const char* const kAddinLock = "{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B7}";

// A pipe carries only a port; a data connection at most one message.
const std::size_t kPipeMessageCap = 1024;
const std::size_t kMessageSizeCap = 16 * 1024 * 1024;

inline uint16_t port(uint16_t base, int32_t userNo)
{
    return static_cast<uint16_t>(base + userNo);
}

}
}
