#include "ui/comic/comic_event_player.h"

#include "game/seams/seam_log.h"

void ApplyComicFinalMusic(std::int32_t /*comic*/) {
    RecordSeamCall("ApplyComicFinalMusic");
}
