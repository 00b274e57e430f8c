// Least form: no character message block is loaded yet, so BuildOfficerLine finds no line: it records its
// call and answers 0.
// The speech line builders of the battle messages: who speaks which line of its character's message block.
#pragma once

#include <cstdint>

#include "game/battle/battle_hud_service.h"

class COfficer;

using SSpeechLine = IBattleHudService::SOfficerLine;

// Line `line` of the officer's block spoken by the officer with the team value; ignoreMute lifts mute and
// rank (the game mode's restriction still holds). 1 with the line filled; 0 when there is none.
int BuildOfficerLine(SSpeechLine& out, std::int32_t line, const COfficer* officer, std::int32_t team,
                     std::int32_t ignoreMute);
