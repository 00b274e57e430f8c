// Least form: a command only reads its operands as integers and records its name;
// nothing acts on the camera, effects, screen fades, captions and stage.
// The event commands that act on the camera, effects, screen fades, captions and stage.
#pragma once

#include "game/scene/event_command_stream.h"

// Runs one of these commands in any pass; 0 when an operand read fails.
int RunScreenCommand(CEventCommandStream& stream, const SEventCommand& command);
