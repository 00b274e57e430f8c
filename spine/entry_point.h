// The game's entry point: the window, the arenas with the engine and the device, the scripted input of a
// headless run, the run itself and the process shell's shutdown.
#pragma once

// 0 after a normal end, and when another instance runs (it is brought forward instead); 1 when a
// platform setting or the scripted input cannot be used or the run could not start; -1 when the arenas,
// the engine or the graphics device fail; 128 + the signal's number (130, 143) when an interrupt closed
// the window. Every run ends with one line on the debug output (standard
// error, headless): the frames presented, the last scene state, why it ended and the exit code.
int GameMain();
