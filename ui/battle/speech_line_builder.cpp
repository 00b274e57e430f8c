#include "ui/battle/speech_line_builder.h"

#include "game/seams/seam_log.h"

int BuildOfficerLine(SSpeechLine& /*out*/, std::int32_t /*line*/, const COfficer* /*officer*/,
                     std::int32_t /*team*/, std::int32_t /*ignoreMute*/) {
    RecordSeamCall("BuildOfficerLine");
    return 0;
}
