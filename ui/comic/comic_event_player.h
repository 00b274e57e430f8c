// Least form: no comic script is read; applying a comic's music only records the call.
// The comic event player.
#pragma once

#include <cstdint>

// Plays the music that comic `comic`'s script (file 15417 + comic) would leave playing, for a comic that is
// skipped without being shown.
void ApplyComicFinalMusic(std::int32_t comic);
