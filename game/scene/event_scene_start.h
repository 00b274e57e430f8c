// Least form: no victory scene is chosen (the pick answers kNoVictoryScene): the byte-pair scene table it
// draws from is not loaded by the game database.
// The battle's closing event scene: the victory scene of the deciding player's character, and the flag that
// lets a requested in-battle scene start.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kNoVictoryScene = -1;

// The character's victory scene (its alternative one on a coin flip when it has one), requested.
std::int32_t PickVictoryEventScene(std::uint32_t characterId);
// The request's startReady = 1.
void ArmEventSceneStart();
