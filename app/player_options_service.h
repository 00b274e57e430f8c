// The players' button configuration as the progress record's options block keeps it, for the key
// configuration and the text's button glyphs beneath the game: the progress record implements it, the
// composition root registers it at start-up.
#pragma once

#include <cstdint>

class IPlayerOptionsService {
public:
    // Player 0's or 1's function table: the configurable button of each game function. Null without a
    // progress record or for another player.
    virtual std::uint8_t* GetFunctionTable(int player) = 0;
    // Player 0's or 1's key table: the scan code of each configurable button. Null likewise.
    virtual std::uint8_t* GetKeyTable(int player) = 0;

protected:
    ~IPlayerOptionsService() = default;
};

// The registered service, or null (the options then count as missing). Main thread.
void SetPlayerOptionsService(IPlayerOptionsService* service);
IPlayerOptionsService* GetPlayerOptionsService();
