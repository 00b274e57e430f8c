// Least form: the set makes and moves no cameras; it keeps the stage camera table it is bound to.
// The camera set of one player in a session, kept inside the game-system manager.
#pragma once

#include <cstdint>

class CSessionCameraSet {
public:
    // 0 on failure.
    int Setup();
    // Binds the stage camera table (a pointer past its 16-byte head); null detaches it.
    void BindStageCameraTable(const std::uint8_t* table);
    // Back to the state of a set with no session.
    void Reset();

    const std::uint8_t* stageCameraTable = nullptr;
};
