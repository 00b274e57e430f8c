// Least form: a command only reads its operands as integers and records its name;
// nothing acts on the scene's light set and placement.
// The event commands that act on the scene's light set and placement.
#pragma once

#include "game/scene/event_command_stream.h"

// Runs one of these commands in any pass; 0 when an operand read fails.
int RunLightCommand(CEventCommandStream& stream, const SEventCommand& command);
