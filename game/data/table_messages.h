// The lines of text the menus build from parameter rows: reward and unlock messages, unlock lines, and
// message texts adapted to a player's buttons. Formats come from the text tables and are printed through
// the checked formatter. Every function writes UTF-8 into a caller buffer of kMessageLimit bytes; the main
// thread and a loader thread may call them at the same time, each with its own buffer.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMessageLimit = 512;
// Kinds 0 to 37; a larger kind leaves out empty.
inline constexpr std::uint32_t kTableMessageKinds = 38;

// The message of a reward or unlock row: amount after the bonus percentage, target an entry row (47 or
// more: no named character), value a second operand.
void FormatTableMessage(std::uint32_t kind, std::uint32_t amount, std::uint32_t target, std::uint32_t value,
                        char* out);
// The unlock line of row 12858/1; out is empty when the row describes none.
void FormatUnlockText(char* out, std::uint32_t row);
// The message text with its glyphs remapped to the player's buttons and controller.
void GetMessageTextForPlayer(std::uint32_t index, int player, char* out);
// The same for the description at set x 300 + index (empty above 899).
void GetDescriptionTextForPlayer(std::uint32_t index, std::uint32_t set, int player, char* out);
// The message text for the player followed by count marks (system text 241).
void FormatTextWithMarks(std::uint32_t index, std::uint32_t count, int player, char* out);
