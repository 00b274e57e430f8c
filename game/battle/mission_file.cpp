#include "game/battle/mission_file.h"

#include "app/application.h"
#include "app/file_read_manager.h"
#include "game/event/mission_file_format.h"
#include "game/seams/seam_log.h"

std::uint8_t* LoadMissionFile(zuno::IMemoryAllocator* allocator, std::uint32_t number,
                              std::uint32_t* sizeOut) {
    RecordSeamCall("LoadMissionFile");
    const std::uint32_t* bases = kMissionFileLanguageBases;
    const std::uint32_t base = SelectByLanguage(bases[0], bases[1], bases[2], bases[3], bases[4]);
    return static_cast<std::uint8_t*>(LoadFileById(base + number, allocator, sizeOut));
}
