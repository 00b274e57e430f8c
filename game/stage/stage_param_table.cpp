/*
 * Turns the parameter file into ten counted record arrays that point into the file's image, with
 * no copying. Load reads the file and passes it on to Create, which checks the whole offset table
 * before it allocates anything. The image must therefore live as long as the table, which frees it
 * on release only when it owns it. Lookups check section and record numbers and give null for what
 * is absent.
 */
#include "game/stage/stage_param_table.h"

#include <new>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"

namespace {

// Gives GetSection something to refer to when the section number is out of range.
const CStageParamTable::SSection kNoSection = {nullptr, 0};

}  // namespace

CStageParamTable* CStageParamTable::Load(zuno::IMemoryAllocator* allocator) {
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(kStageParamFileId, allocator, &size));
    if (image == nullptr) return nullptr;
    CStageParamTable* table = Create(allocator, image, size, true);
    // A failed Create leaves the image with its caller, so it is freed here.
    if (table == nullptr) allocator->Free(image);
    return table;
}

CStageParamTable* CStageParamTable::Create(zuno::IMemoryAllocator* allocator, const std::uint8_t* image,
                                           std::uint32_t size, bool ownsImage) {
    if (allocator == nullptr || image == nullptr) return nullptr;
    zuno::CByteReader reader(image, size);
    const std::uint32_t count = reader.ReadU32();
    // The upper limit keeps the offsets inside the array below. Fewer than ten sections are
    // accepted, and the others stay empty.
    if (reader.HasError() || count > kStageParamSectionCount) return nullptr;
    std::uint32_t offsets[kStageParamSectionCount + 1] = {};
    for (std::uint32_t i = 0; i < count; ++i) offsets[i] = reader.ReadU32();
    if (reader.HasError()) return nullptr;
    const std::uint32_t tableEnd = 4 + 4 * count;
    // The file size closes the last section, so one comparison checks both the order and the
    // file's end. With two sections, size 60 and offsets 12 and 44, the lengths are 32 and 16
    // bytes.
    offsets[count] = size;
    // Sections lie behind the table, in order, inside the file.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (offsets[i] < tableEnd || offsets[i] > offsets[i + 1]) return nullptr;
    }
    auto* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageParamTable)), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* table = ::new (memory) CStageParamTable();
    table->allocator = allocator;
    table->image = image;
    table->imageSize = size;
    table->ownsImage = ownsImage;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bytes = offsets[i + 1] - offsets[i];
        // Bytes short of a whole record are dropped: 40 bytes of 16-byte records count as 2.
        const std::uint32_t records = bytes / kStageParamRecordBytes[i];
        if (records != 0) table->sections[i] = {image + offsets[i], records};
    }
    return table;
}

void CStageParamTable::Release() {
    // Copied out first, because the member cannot be read once the destructor has run.
    zuno::IMemoryAllocator* owner = allocator;
    if (ownsImage) owner->Free(const_cast<std::uint8_t*>(image));
    this->~CStageParamTable();
    owner->Free(this);
}

const CStageParamTable::SSection& CStageParamTable::GetSection(std::uint32_t index) const {
    return index < kStageParamSectionCount ? sections[index] : kNoSection;
}

const std::uint8_t* CStageParamTable::GetRecord(std::uint32_t section, std::uint32_t index) const {
    const SSection& found = GetSection(section);
    // An unknown section has count 0 and returns here, before its number indexes the record sizes.
    if (index >= found.count) return nullptr;
    return found.records + index * kStageParamRecordBytes[section];
}

const std::uint8_t* CStageParamTable::GetStageRow(std::int32_t stageIndex) const {
    const std::uint32_t row = stageIndex >= 0 && stageIndex < static_cast<std::int32_t>(kStageSettingsRows)
                                  ? static_cast<std::uint32_t>(stageIndex)
                                  : 0;
    return GetRecord(kStageSettingsSection, row);
}
