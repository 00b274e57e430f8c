// Least form: a command only reads its operands as integers and records its name;
// nothing acts on the sound effects, music and ambient sound.
// The event commands that act on the sound effects, music and ambient sound.
#pragma once

#include "game/scene/event_command_stream.h"

// Runs one of these commands in any pass; 0 when an operand read fails.
int RunSoundCommand(CEventCommandStream& stream, const SEventCommand& command);
