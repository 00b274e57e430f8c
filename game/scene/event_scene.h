// Least form: the event scene plays nothing; unloading only marks it closed; its load poll answers its
// loaded word and its start answers its startable word, marking it playing when that is set.
// The battle's embedded event scene: the scripted scenes played inside a battle.
#pragma once

#include <cstdint>

class CStageManager;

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

    // 1 once the scene's data is loaded.
    int PollLoad();
    // 1 once a load has finished.
    std::int32_t loaded = 0;
    // Starts the loaded scene on the stage; 1 when it started.
    std::int32_t Start(CStageManager* stage);
    // Set when the scene's script has run to its end.
    std::uint8_t finished = 0;
    // What the least form's start answers.
    std::int32_t startable = 0;
};

// The event scene globals: the requested byte and the event layer's request word (non-zero: the event scene
// driver is wanted). The battle frame starts an event scene only while both are set.
inline std::uint8_t EventSceneRequested = 0;
inline std::int32_t EventLayerRequest = 0;
