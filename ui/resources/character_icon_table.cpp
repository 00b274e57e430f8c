/*
 * Tracks which icon variants exist, which are wanted and which are made. Bit v of a key's
 * available and pending bytes and column v of its icons row all mean the same variant.
 * LoadAvailability has to come first, since Request passes over variants without an available bit;
 * Request then marks pending bits, LoadPending turns them into textures, and GetFirstIcon hands
 * those out. RequestAll runs the request and load steps for the whole table in one call.
 */
#include "ui/resources/character_icon_table.h"

#include <algorithm>

#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "ui/resources/icon_availability_format.h"
#include "ui/resources/texture_pack.h"

namespace {

// Loaded content's pool, which holds the icon pack while its icons are made.
constexpr int kFilePool = 11;

CCharacterIconTable g_characterIcons;

}  // namespace

int CCharacterIconTable::LoadAvailability() {
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    if (files == nullptr) return 0;
    std::uint32_t size = 0;
    void* image = LoadFileById(kIconAvailabilityFileId, files, &size);
    if (image == nullptr) return 0;
    const int read = ReadAvailability(image, size);
    files->Free(image);
    return read;
}

int CCharacterIconTable::ReadAvailability(const void* image, std::uint32_t size) {
    std::fill(std::begin(available), std::end(available), 0);
    zuno::CByteReader reader(image, size);
    const std::uint32_t byteCount = reader.ReadU32();
    // The byte count already took four bytes of the header; this passes the rest.
    reader.Skip(kIconAvailabilityHeaderBytes - 4);
    if (reader.HasError() || byteCount > reader.GetRemaining()) return 0;
    // The division drops an incomplete last row, and the minimum keeps key inside the available
    // array.
    const std::uint32_t rows = std::min<std::uint32_t>(byteCount / kIconVariantsPerKey, kKeyCount);
    for (std::uint32_t key = 0; key < rows; ++key) {
        for (std::uint32_t variant = 0; variant < kIconVariantsPerKey; ++variant) {
            if (reader.ReadU8() != 0) available[key] |= static_cast<std::uint8_t>(1u << variant);
        }
    }
    return 1;
}

int CCharacterIconTable::Request(std::int32_t key) {
    if (key < 0 || key >= kKeyCount) return 0;
    int held = 0;
    for (std::int32_t variant = 0; variant < kVariantCount; ++variant) {
        const auto bit = static_cast<std::uint8_t>(1u << variant);
        if ((available[key] & bit) == 0) continue;
        // A variant already made or pending counts as held but takes no further room in
        // pendingCount.
        if (icons[key][variant].load(std::memory_order_acquire) != nullptr || (pending[key] & bit) != 0) {
            held = 1;
            continue;
        }
        // The limit is tested per variant, so a key can be accepted in part: at 254 pending, a key
        // with five new variants gets two and still answers 1. The loop goes on after a refusal
        // because a later variant may already be made.
        if (pendingCount >= kPendingLimit && requestAll == 0) continue;
        pending[key] |= bit;
        ++pendingCount;
        held = 1;
    }
    return held;
}

int CCharacterIconTable::LoadPending() {
    creating.store(1, std::memory_order_release);
    zuno::IMemoryAllocator* files = GetPool(kFilePool);
    std::uint32_t size = 0;
    // With nothing pending the pack is not read at all.
    void* image =
        pendingCount > 0 && files != nullptr ? LoadFileById(kCharacterIconPackFileId, files, &size) : nullptr;
    CTexturePack pack;
    if (image != nullptr && pack.Read(image, size) != 0) {
        for (std::int32_t key = 0; key < kKeyCount; ++key) {
            if (pending[key] == 0) continue;
            for (std::int32_t variant = 0; variant < kVariantCount; ++variant) {
                if ((pending[key] & (1u << variant)) == 0) continue;
                // A pack shorter than the table leaves the variants past its end uncreated.
                const CTexturePack::SItem item =
                    pack.GetItem(static_cast<std::uint32_t>(key * kVariantCount + variant));
                // Items are numbered key * 7 + variant, so key 2, variant 3 is item 17. The
                // release store pairs with the acquire load in GetFirstIcon: a thread that sees
                // the pointer also sees the finished texture.
                if (item.data != nullptr)
                    icons[key][variant].store(CreateTextureFromFileImage(item.data, item.size, 0),
                                              std::memory_order_release);
                --pendingCount;
            }
            pending[key] = 0;
        }
    }
    if (image != nullptr) files->Free(image);
    pendingCount = 0;
    creating.store(0, std::memory_order_release);
    return 1;
}

int CCharacterIconTable::RequestAll() {
    if (creating.load(std::memory_order_acquire) != 0 || pendingCount > 0) return 0;
    // Lifts kPendingLimit for the loop below, as a full table of 150 * 7 = 1050 variants would not
    // fit within 256.
    requestAll = 1;
    for (std::int32_t key = 0; key < kKeyCount; ++key) Request(key);
    LoadPending();
    requestAll = 0;
    return 1;
}

void CCharacterIconTable::Release() {
    for (std::int32_t key = 0; key < kKeyCount; ++key) {
        pending[key] = 0;
        for (auto& slot : icons[key]) {
            // The exchange empties the slot before the reference is dropped, so a later load finds
            // null instead of the released texture.
            if (zuno::CDX9TexContext* icon = slot.exchange(nullptr, std::memory_order_acq_rel))
                icon->Release();
        }
    }
    pendingCount = 0;
    creating.store(0, std::memory_order_release);
    requestAll = 0;
}

zuno::CDX9TexContext* CCharacterIconTable::GetFirstIcon(std::int32_t key) const {
    if (key < 0 || key >= kKeyCount) return nullptr;
    for (const auto& slot : icons[key]) {
        if (zuno::CDX9TexContext* icon = slot.load(std::memory_order_acquire)) return icon;
    }
    return nullptr;
}

CCharacterIconTable& GetCharacterIconTable() {
    return g_characterIcons;
}

zuno::CDX9TexContext* GetCharacterIconTexture(std::int32_t key) {
    return g_characterIcons.GetFirstIcon(key);
}

void ReleaseCharacterIconTable() {
    g_characterIcons.Release();
}
