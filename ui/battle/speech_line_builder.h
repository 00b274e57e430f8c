// The speech line builders of the battle messages: who speaks which line of its character's message block.
#pragma once

#include <cstdint>

#include "game/battle/battle_hud_service.h"

class COfficer;

using SSpeechLine = IBattleHudService::SOfficerLine;
using SMessageSubjects = IBattleHudService::SMessageSubjects;
using ESpeechBuilder = IBattleHudService::ESpeechBuilder;

// A speech line of a generator's builder (subjects as IBattleHudService names them): 1 with the line filled,
// 0 when nobody can say one.
int BuildSpeech(ESpeechBuilder builder, const SMessageSubjects& subjects, SSpeechLine& out);
// A line among count lines from first that the speaker may say to the officer of partnerRow: one whose chance
// roll passes and whose partner list admits the partner, tried from a random start; -1 when none.
std::int32_t FindPartnerLine(std::int32_t first, std::int32_t count, const COfficer* speaker, std::uint32_t block,
                             std::uint32_t partnerRow);
// Whether a 32-byte partner list (a mode byte, then entry rows ended by 255) admits the entry row: an
// exclusion list (mode not 0) unless it lists it, an inclusion list only when it does; 0 without a list.
int IsPartnerAdmitted(const std::uint8_t* record, std::uint32_t partnerRow);

// Line `line` of the officer's block spoken by the officer with the team value; ignoreMute lifts mute and
// rank (the game mode's restriction still holds). 1 with the line filled; 0 when there is none.
int BuildOfficerLine(SSpeechLine& out, std::int32_t line, const COfficer* officer, std::int32_t team,
                     std::int32_t ignoreMute);
// The battle's opening (line class c; 8 takes any team and line 80 + a random step, others team 0, of the
// player's side with playerSide, line c + 83), then line 80: 1 with the line and *speaker the speaking
// officer's index.
int BuildOpeningLine(SSpeechLine& out, std::int32_t lineClass, std::int32_t playerSide, std::int32_t* speaker);
// Another officer than the opener answers: line 92 for a same-team answer to team 0 with reply set, 91 for
// other same-team answers, 94 from the other side when the two stand in a relation, else 93.
int BuildOpeningReplyLine(SSpeechLine& out, const COfficer* opener, std::int32_t reply);
// Forgets the recent speakers of the three teams (a battle's start).
void ResetRecentSpeakers();
