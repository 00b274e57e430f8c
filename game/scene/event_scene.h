// Least form: the event scene plays nothing and draws no caption; unloading only marks it closed.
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

    // The caption of the running line, for player 0 or 1.
    void DrawCaption(std::int32_t player);
};
