// Tells whether a save file holds a won battle, reading it as the game's save check does: the file is
// unscrambled and its checksum tested, the progress image is checked and applied to a record, and the record
// is asked. Exit 0: the battle section's outcome is won, the stage entry it played is marked cleared, the
// battle's experience reached a character's record and its items gave a character growth points; 1: it is
// not; 2: the file cannot be read as a save.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app/save_format.h"
#include "spine/save_manager.h"
#include "game/data/progress_record.h"

namespace {

constexpr std::uint8_t kEntryCleared = 0x20;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SAVE_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || OpenSaveImage(image.data(), image.size()) == 0) {
        std::fprintf(stderr, "%s: not a save file, or its checksum does not match\n", argv[1]);
        return 2;
    }
    SSaveImageLayout layout{};
    if (CProgressRecord::ValidateSaveImage(image.data() + kSaveProgressOffset, kSaveProgressAreaSize, &layout) ==
        0) {
        std::fprintf(stderr, "%s: the progress image is damaged\n", argv[1]);
        return 2;
    }
    auto record = std::make_unique<CProgressRecord>();
    record->ApplySaveImage(layout);

    const std::uint32_t entry = record->setup.stageEntry;
    const bool won = record->battle.outcome == CBattleProgress::kWon;
    const bool cleared =
        entry < kStageEntryCount && (record->contentFlags.stageEntries[entry][0] & kEntryCleared) != 0;
    std::uint32_t experience = 0;
    std::uint32_t growth = 0;
    for (const CCharacterProgress& character : record->characters) {
        experience = std::max(experience, character.experience);
        std::uint32_t points = 0;
        for (std::uint32_t track = 0; track < CCharacterProgress::kTrackCount; ++track) {
            for (std::uint32_t tier = 0; tier < CCharacterProgress::GetTrackTierCount(track); ++tier) {
                for (std::uint32_t slot = 0; slot < 3; ++slot) points += character.GetTrackSlotPoints(track, tier, slot);
            }
        }
        growth = std::max(growth, points);
    }
    std::printf("outcome %d, stage entry %u %s, most experience %u, most growth points %u\n",
                static_cast<int>(record->battle.outcome), entry, cleared ? "cleared" : "not cleared", experience, growth);
    return won && cleared && experience > 0 && growth > 0 ? 0 : 1;
}
