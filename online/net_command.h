// Least form: there is no transport: messages wait on the outgoing queue, which tests empty.
// Commands to the other player of an online session.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kNetMessageCommand = 1;
// The command that relays a movie skip request.
inline constexpr std::int32_t kNetCommandSkipMovie = 5;

// One serialised message: type, then two words, little-endian.
struct SNetMessage {
    static constexpr int kBytes = 12;
    std::uint8_t bytes[kBytes];
};

// Serialises a command message (type 1) with the command and its value onto the outgoing queue.
void SendNetCommand(std::int32_t command, std::int32_t value);
// Sends status record 0's block of the session (type 2); 0, there being no channel endpoint to report success.
std::int32_t SendStatusBlock();
// The messages queued since the last take, oldest first; the queue is empty afterwards.
std::vector<SNetMessage> TakeNetMessages();
