/*
 * Answers each lookup with a fixed value after recording the call by name; the arguments are not
 * read.
 */
#include "game/data/mission_texts.h"

#include "game/seams/seam_log.h"

const char* GetMissionGoalText(std::uint32_t /*entry*/) {
    RecordSeamCall("GetMissionGoalText");
    return "";
}

const char* GetMissionNoticeText(std::uint32_t /*entry*/) {
    RecordSeamCall("GetMissionNoticeText");
    return "";
}

// Returns null, not the empty text, and leaves displayTime unwritten, so a caller must test the
// pointer first.
const char* GetBattleText(std::uint32_t /*entry*/, float* /*displayTime*/) {
    RecordSeamCall("GetBattleText");
    return nullptr;
}

std::uint16_t GetSpeakerCharacter(std::uint32_t /*row*/) {
    RecordSeamCall("GetSpeakerCharacter");
    return kNoSpeakerCharacter;
}

std::uint32_t GetPlayerColorMask(std::uint32_t /*slot*/) {
    RecordSeamCall("GetPlayerColorMask");
    return 0;
}
