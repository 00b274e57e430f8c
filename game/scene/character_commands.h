// Least form: a command only reads its operands as integers and records its name;
// nothing acts on the characters' slots.
// The event commands that act on the characters' slots.
#pragma once

#include "game/scene/event_command_stream.h"

// Runs one of these commands in any pass; 0 when an operand read fails.
int RunCharacterCommand(CEventCommandStream& stream, const SEventCommand& command);
