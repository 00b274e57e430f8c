// Least form: no victory scene is chosen (the pick answers kNoVictoryScene) and arming the start only records
// its call.
// The battle's closing event scene: the victory scene of the deciding player's character, and the flag that
// starts the event scene driver.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kNoVictoryScene = -1;

// The character's victory scene (its alternative one on a coin flip when it has one), selected for playing.
std::int32_t PickVictoryEventScene(std::uint32_t characterId);
// Raises the event-scene start flag unless a hold flag is set.
void ArmEventSceneStart();
