// What the presentation states (event scenes, presentations, the event scene driver) share of their
// controls: the reset test, the skip button, the online test and the online skip handshake.
#pragma once

#include <cstdint>

// The manager's reset bit, or the online session's reset request.
bool IsSceneResetRequested();
// The player (0 or 1) who pressed the skip button this frame, -1 for none; the second pad counts only in a
// two-player battle.
std::int32_t SkipButtonPlayer();
// An online battle or online play while an online session exists.
bool IsOnlinePresentation();
// The end of a presentation in online play: a skip the peer asked for (skip word 3) is taken back,
// otherwise the peer is told with the sync counter; the counter moves on either way.
void SendPresentationSync();
// Clears the skip relay bit, the skip word and the sync counter of the progress record.
void ClearPresentationSync();
