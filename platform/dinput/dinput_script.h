// Scripted input for headless runs: VARNHOLT_INPUT names a text file of timed events that the virtual
// devices (dinput_virtual.h) play, so that a whole play-through can run without a player.
//
// One event per line: FRAME DEVICE CONTROL VALUE, separated by spaces or tabs; blank lines and
// everything after '#' are ignored. Frames never decrease from one line to the next. An event takes
// effect once FRAME frames have been presented (win32::GetPresentedFrameCount), so frame 0 is seen by
// the first frame's input.
// A line `state N` holds the script until the game enters scene state N (NoteSceneStateEntered), so
// that a script follows what the game shows however fast the machine loads; the frames of the lines
// after it count from 0 again, at the frame in which the game entered the state. Each wait is met by the
// first entry of its state after the entry that met the wait before it. A line `page N` does the same for
// page N of a screen that shows pages one after another (NoteScreenPageShown), so that presses meant for a
// page wait for it however long the screen took to get there. Devices and their controls:
//   padN (N = 0..15), a controller with eight axes, four hats and 128 buttons:
//     connect  VVVV:PPPP (vendor and product id in hex) plugs it in, `off` unplugs it; plugging it in
//              again must name the same ids. Every other control needs the pad plugged in.
//     x y z rx ry rz slider0 slider1   a position from -1 (left, up) to 1 (right, down)
//     hat0 .. hat3                     0 .. 35999 hundredths of a degree clockwise from up, or `centre`
//     button0 .. button127             `down` or `up`
//   keyboard: the control is a scan code 1..255 (decimal, or hex as 0x1C), the value `down` or `up`.
#pragma once

#include <cstdint>
#include <string>

namespace dinput {

// Start-up calls this before the first frame: true when VARNHOLT_INPUT is unset or its script loaded;
// false with "FILE:LINE: what is wrong" (or why the file cannot be read) in *error, and then the run
// must stop. A loaded script replaces any earlier one; events of frames already presented take effect
// at the next input call.
bool LoadInputScriptFromSettings(std::string* error);

// The same for a named file.
bool LoadInputScriptFile(const std::string& path, std::string* error);

// The game calls this each time it enters a scene state, by the state's number; the script's waits
// look for it. Cheap when no script waits.
void NoteSceneStateEntered(std::int32_t sceneState);

// A screen that shows pages one after another calls this as it shows one, by the page's screen id; the
// script's page waits look for it. Cheap when no script waits.
void NoteScreenPageShown(std::int32_t page);

}  // namespace dinput
