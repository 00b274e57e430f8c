// Where the second local player's sounds are heard: the game has one listener, placed for player 1's view,
// so a sound nearer player 2's unit is moved to the same place relative to that listener.
#pragma once

// In split two-player play with both players' units, a position (x, y, z, w) strictly nearer player 2's unit
// on the x-z plane is multiplied by the sound system's split-view remap; whether it was changed.
bool RemapSoundPositionForPlayer2(float* position);
