/*
 * Turns packed switch records into a table of entries that are operated by key and written to or
 * read from a save. A new table is empty, so Rebuild has to run before Operate can find a key or
 * Load can accept a save that holds entries. Saves carry only the state, the two values and the
 * angle; key, kind and param come from the sources. The source bytes are referenced and not
 * copied, so they must stay valid for as long as Rebuild may be called.
 */
#include "game/stage/stage_switch_table.h"

#include <cstring>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/stage_records_format.h"

namespace {

using Source = SStageSwitchSourceLayout;

constexpr std::int16_t kQuarter = 90;
constexpr std::int16_t kLastQuarter = 270;

// The outer remainder turns a full step into none: with alignment 4, address 8 gives 0 and address
// 10 gives 2.
std::uintptr_t Padding(std::uintptr_t at, std::uintptr_t alignment) {
    return (alignment - at % alignment) % alignment;
}

std::uint8_t* PadWithZeros(std::uint8_t* out, std::uintptr_t alignment) {
    for (std::uintptr_t pad = Padding(reinterpret_cast<std::uintptr_t>(out), alignment); pad != 0; --pad) *out++ = 0;
    return out;
}

void PutU16(std::uint8_t*& out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out += 2;
}

// The source count, or 0 when the records run past the data.
std::uint32_t SourceCount(const std::uint8_t* sources, std::uint32_t size) {
    if (sources == nullptr || size < Source::kRecords) return 0;
    const std::uint32_t count = zuno::LoadU32(sources + Source::kCount);
    // The product is taken in 64 bits so that a huge count cannot wrap and pass, and the size test
    // above keeps the subtraction from wrapping.
    return std::uint64_t{count} * Source::kBytes <= size - Source::kRecords ? count : 0;
}

}  // namespace

CStageSwitchTable* CStageSwitchTable::Create(zuno::IMemoryAllocator* allocator, const std::uint8_t* sources,
                                             std::uint32_t sourceSize) {
    CStageSwitchTable* table = NewGameObject<CStageSwitchTable>(allocator);
    if (table == nullptr) return nullptr;
    table->allocator = allocator;
    table->sources = sources;
    table->sourceSize = sourceSize;
    return table;
}

void CStageSwitchTable::Release() {
    // The entries belong to the table; the sources do not and are left alone.
    allocator->Free(entries);
    DeleteGameObject(this, allocator);
}

void CStageSwitchTable::Rebuild() {
    const std::uint32_t sourceCount = SourceCount(sources, sourceSize);
    if (entries == nullptr) {
        if (sourceCount == 0) return;
        entries = static_cast<SEntry*>(
            allocator->AllocateZeroed(static_cast<std::int32_t>(sourceCount * sizeof(SEntry)), &kGameAllocInfo));
        if (entries == nullptr) return;
        // Set only once the array exists, so loops over count never reach a null array.
        count = sourceCount;
    } else if (sourceCount != count || count == 0) {
        return;
    }
    // A refill also overwrites state, values and angle, so changes made by Operate or Load return
    // to the source values.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = sources + Source::kRecords + std::size_t{i} * Source::kBytes;
        SEntry& entry = entries[i];
        entry.key = zuno::LoadU16(record + Source::kKey);
        entry.index = static_cast<std::uint8_t>(i);
        entry.param = record[Source::kParam];
        entry.kind = record[Source::kKind];
        entry.state = record[Source::kState];
        entry.valueA = zuno::LoadU16(record + Source::kValueA);
        entry.valueB = zuno::LoadU16(record + Source::kValueB);
        entry.angle = static_cast<std::int16_t>(zuno::LoadU16(record + Source::kAngle));
    }
}

std::uint32_t CStageSwitchTable::Operate(std::uint16_t key) {
    for (std::uint32_t i = 0; i < count; ++i) {
        SEntry& entry = entries[i];
        if (entry.key != key) continue;
        switch (entry.kind) {
            case kToggle:
                entry.state = entry.state == 0 ? 1 : 0;
                return entry.state;
            case kRotateForward:
                // Angles of 270 and above wrap to 0: 180 gives 270, and the next turn gives 0.
                entry.angle = static_cast<std::int16_t>(entry.angle >= kLastQuarter ? 0 : entry.angle + kQuarter);
                return static_cast<std::uint32_t>(entry.angle);
            case kRotateBack:
                // Angles below 90 wrap to 270, so both 0 and 45 give 270.
                entry.angle = static_cast<std::int16_t>(entry.angle < kQuarter ? kLastQuarter : entry.angle - kQuarter);
                return static_cast<std::uint32_t>(entry.angle);
            default:
                return entry.state;
        }
    }
    return count;
}

std::uint8_t* CStageSwitchTable::Save(std::uint8_t* out) const {
    out = PadWithZeros(out, 4);
    PutU16(out, static_cast<std::uint16_t>(count));
    PutU16(out, static_cast<std::uint16_t>(count >> 16));
    for (std::uint32_t i = 0; i < count; ++i) {
        const SEntry& entry = entries[i];
        for (const std::uint16_t word : {static_cast<std::uint16_t>(entry.state), entry.valueA, entry.valueB,
                                         static_cast<std::uint16_t>(entry.angle)}) {
            // Writing starts on a multiple of four and moves two bytes at a time, so this adds
            // nothing, and Load can step a flat 8 bytes per entry.
            out = PadWithZeros(out, 2);
            PutU16(out, word);
        }
    }
    return PadWithZeros(out, 4);
}

const std::uint8_t* CStageSwitchTable::Load(const std::uint8_t* in, const std::uint8_t* end) {
    if (in == nullptr || end < in) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(in);
    // The padding follows from the address itself, so a save has to be read at an address with the
    // same remainder modulo 4 as the one it was written to.
    const std::uintptr_t lead = Padding(start, 4);
    const std::uint64_t body = 4 + std::uint64_t{count} * SStageSwitchSaveLayout::kEntryWords * 2;
    const std::uint64_t bytes = lead + body + Padding(start + lead + body, 4);
    if (static_cast<std::uint64_t>(end - in) < bytes || zuno::LoadU32(in + lead) != count) return nullptr;
    const std::uint8_t* at = in + lead + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        SEntry& entry = entries[i];
        entry.state = zuno::LoadU16(at);
        entry.valueA = zuno::LoadU16(at + 2);
        entry.valueB = zuno::LoadU16(at + 4);
        entry.angle = static_cast<std::int16_t>(zuno::LoadU16(at + 6));
        at += 8;
    }
    return in + bytes;
}

std::uint32_t CStageSwitchTable::GetSaveBound() const {
    // Allows for the worst padding at both ends: 2 entries of four words give 3 + 4 + 16 + 3 = 26
    // bytes.
    return 3 + 4 + count * SStageSwitchSaveLayout::kEntryWords * 2 + 3;
}
