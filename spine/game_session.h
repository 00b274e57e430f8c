// Play sessions: the start of a battle session from the progress record. Beginning, releasing and filling a
// session are members of CGameSystemManager, defined in game_session.cpp.
#pragma once

#include <cstdint>

#include "ui/widgets/session_load_service.h"

// Starts a battle session: releases the previous one, builds the parameters from the progress record (or,
// online, takes the host's when they are in range), creates the battle setup builder, prepares the record's
// battle section and begins the session on the game-system manager. Always 1; without a progress record only
// the previous session is released.
int StartGameSession();

// The host's parameter record holds only words the local builder produces.
bool IsHostSessionParamInRange(const std::uint32_t* words);

// The loading screen's view of the game-system manager and its load steps
// (ui/widgets/session_load_service.h).
class CSessionLoadService final : public ISessionLoadService {
public:
    bool BeginSession(const CGameSessionParam& param) override;
    int RunLoadSteps(int list, int direct) override;
};
