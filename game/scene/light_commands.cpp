/*
 * Runs a light command by reading its operands as integers, dropping the values and recording its
 * name; ReadInt advances the index that ends the loop.
 */
#include "game/scene/light_commands.h"

#include "game/seams/seam_log.h"

int RunLightCommand(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    while (index < command.operandCount) {
        std::int32_t value = 0;
        if (stream.ReadInt(&value, command, index) == 0) return 0;
    }
    RecordSeamCall(command.name);
    return 1;
}
