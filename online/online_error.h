// Online error codes and the texts the system message window shows for them. The texts are entries of the
// 56-entry online message list; an unset entry reads as the empty string. Main thread only.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kOnlineErrorConnectionLost = 0x90000002u;
inline constexpr std::uint32_t kOnlineErrorTextBytes = 512;

// The message index 0..27 of the code; updates the detail: some codes force it to 0, some clamp it (3 or
// more becomes 0).
std::int32_t MapOnlineErrorToMessage(std::uint32_t code, std::int32_t* detail);
// The text to show, in one static 512-byte buffer that the next call overwrites (cut at 511 bytes). Entry 6
// names the other player: the session's peer name, else the name the peer's name record left; a name is
// inserted as literal text, never read as a format.
const char* FormatOnlineError(std::uint32_t code, std::int32_t detail);
// Adds the suffix the detail chooses (1 or 3: entry 28, 2: entry 29) to the text in the buffer.
void AppendOnlineErrorDetail(std::int32_t detail);
// 1 for the codes after which the window's flow counts as finally failed: 0x90000005, 0x9000000B,
// 0x9000000C, 0x9000000D and 0x90000020, and 0x9000000E when no session exists or the session's state is 9.
std::int32_t IsOnlineErrorWithFollowUp(std::uint32_t code);
