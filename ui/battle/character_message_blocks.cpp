/*
 * Replaces the stored character message blocks with copies taken from a battle message file image.
 * The directory is located and its count checked first, then each wanted entry row is mapped to a
 * block number and that block's bytes are copied into the shared store, so the stored blocks do
 * not point into the image.
 */
#include "ui/battle/character_message_blocks.h"

#include <vector>

#include "math/byte_reader.h"
#include "ui/battle/battle_message_data.h"
#include "ui/battle/battle_message_data_local.h"

int LoadCharacterMessageBlocks(const std::uint8_t* image, std::uint32_t size, int all) {
    // Owns the file bytes until the function returns, because image points into it when the caller
    // passes none.
    std::vector<std::uint8_t> loaded;
    if (image == nullptr) {
        loaded = LoadBattleMessageFile();
        if (loaded.empty()) return 0;
        image = loaded.data();
        size = static_cast<std::uint32_t>(loaded.size());
    }
    SBattleMessageStore& store = GetBattleMessageStore();
    // A file that cannot be loaded has already returned above, so the previous blocks survive that
    // case.
    store.blocks.clear();
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (FindMessageSection(image, size, kMessageDirectory, &offset, &length) == 0) return 1;
    const std::uint8_t* directory = image + offset;
    zuno::CByteReader in(directory, length);
    const std::uint32_t count = in.ReadU32();
    // Each block needs its 8-byte directory entry: a count beyond them is no directory.
    if (in.HasError() || count > in.GetRemaining() / 8) return 1;
    store.blocks.resize(count);
    for (int row = 0; row < kMessageBlockCharacters; ++row) {
        if (all == 0 && CharacterMessageBlockTable[row] == 0) continue;
        const std::uint32_t block = GetEntryMessageBlock(static_cast<std::uint32_t>(row));
        // Rows sharing a block copy it once.
        if (block >= count || !store.blocks[block].empty()) continue;
        std::uint32_t start = 0;
        std::uint32_t bytes = 0;
        if (FindCountedEntry(directory, length, block, &start, &bytes) == 0) continue;
        store.blocks[block].assign(directory + start, directory + start + bytes);
    }
    return 1;
}
