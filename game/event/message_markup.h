// The markup of battle message texts that the mission's posts resolve: the leading marker that classifies
// a battle log line, and the tags that stand for officers, parties and areas.
#pragma once

#include <cstddef>
#include <cstdint>

class CBattleArea;
class COfficer;

inline constexpr std::uint32_t kMessageTagSlots = 3;

// The slots the battle message builders fill for the tags of the text they choose: three officers, three
// areas and three party ids (empty: null or 0).
struct BattleMessageArgs {
    const COfficer* officers[kMessageTagSlots];
    const CBattleArea* areas[kMessageTagSlots];
    std::uint16_t parties[kMessageTagSlots];
};

// Empties all nine slots.
void ClearMessageArgs(BattleMessageArgs& args);
// The slots the battle log texts are expanded with; a builder clears and fills them before it asks for its
// text. Main thread.
BattleMessageArgs& GetBattleMessageArgs();

// A text that begins with a marker ("（", a kind character, a sub character, "）") loses it in place and
// answers 1, with the kind's sound code and the sub code (the line's plate kind, 0 to 6). A text without
// one answers 0 with kind -1 and sub 0; a broken marker answers 0 with the codes read so far.
int ParseMessageMarker(char* text, std::int32_t* kind, std::int32_t* sub);

// Copies source into destination (at most limit and 256 bytes, always ended) with its tags filled, three
// passes in turn: "[CHARA]" and "[CHARA_G]" take the officers' names (the latter in the team colour),
// "[PARTY]" the parties' names (the long list with longPartyList, where ids from 256 name the side of
// partySide0 or partySide1), "[FLD]", "[FLD_PRE]" and "[FLD_N]" the areas' names (in the owner's, the previous
// owner's or no colour). Each pass takes its slots in order and ends at its first empty slot, leaving the
// tags left over. A text that grows past the buffer is cut at a character boundary. 1; 0 for a null source
// (destination then empty).
int FormatMessageTags(char* destination, std::size_t limit, const char* source,
                      const COfficer* const (&officers)[kMessageTagSlots],
                      const std::uint16_t (&parties)[kMessageTagSlots],
                      const CBattleArea* const (&areas)[kMessageTagSlots], int longPartyList, int partySide0,
                      int partySide1);
