// Least form: the scene effect commands (80, 90, 270) and the play pass of the camera motion command (130)
// read their operands and only record their name: the scene's effect table and camera motion are not kept.
// The event commands that act on the camera, effects, screen fades, captions and stage.
#pragma once

#include "game/scene/event_command_stream.h"

// Runs one of these commands in any pass; 0 when an operand read fails.
int RunScreenCommand(CEventCommandStream& stream, const SEventCommand& command);
