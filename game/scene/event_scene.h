// Least form: the event scene plays nothing; unloading only marks it closed.
// The battle's embedded event scene: the scripted scenes played inside a battle.
#pragma once

#include <cstdint>

class CEventScene {
public:
    static constexpr std::int32_t kStatePlaying = 2;
    static constexpr std::int32_t kStateFinished = 4;
    static constexpr std::int32_t kStateClosed = 5;

    // Drops the scene's resources; `full` also forgets the loaded script.
    void Unload(std::int32_t full);

    std::int32_t state = 0;
    std::uint32_t flags = 0;

    // The line the scene shows now: its id and word, 0 and 0 when none.
    std::uint16_t lineId = 0;
    std::uint32_t lineWord = 0;
};
