/*
 * Drives the emitter's particle storage and commands through a record built as bytes in a
 * validated table image. Build leaves record pointing into that image with a pool attached. The
 * tests then take slots, kill particles, tick or age them, and send commands, checking block
 * counts, particle bytes and values read back. Blocks are drawn from one pool, itself allocated
 * from the fixture's heap, so each record has to be released before the pool is destroyed or the
 * image is rebuilt.
 */
#include "engine/effect/particles/emitter_type_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "tests/engine/effect/particles/record_bytes.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/effect_program_writer.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
using Bytes = std::vector<std::uint8_t>;

// Eight particles take 8 x 124 = 992 bytes, leaving 32 of the 1,024 for the rest of the block. A
// larger stride would lower the capacity of 8 that the block counts below rest on.
constexpr std::uint32_t kStride = 124;  // eight to a 1,024-byte block
constexpr std::uint32_t kLife = 104;    // the sprite frame state: life, then age
constexpr std::uint32_t kAge = 108;
constexpr std::int32_t kRed = 112;   // slot 36
constexpr std::int32_t kRed2 = 116;  // slot 51
constexpr std::int32_t kMarker = 120;

using record_bytes::Get;
using record_bytes::Set;

// A sprite record of 124-byte particles in one table image, with a pool of its own.
class EmitterTypeTableTest : public ::testing::Test {
protected:
    // Must return void because gtest's fatal assertions need it, and they leave Build alone, not
    // the calling test. Building again replaces the image that record points into, so a test has
    // to call ReleasePool first, while the old record can still be reached.
    void Build(content::EmitterRecordWriter writer, std::uint32_t flags, std::uint32_t count) {
        Bytes tpl(kStride, 0);
        tpl[0] = kStride;
        tpl[48 + 2] = 64;  // red byte of the blue, green, red, alpha colour
        Set<std::uint16_t>(tpl.data(), 44, 4);
        writer.Template(tpl).Flags(flags).Word(em::kCountA, count).Word(em::kCountB, 1);
        image = content::EffectImageBuilder().Record(0, writer.Build()).Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        // Offsets in the image are relative to the place where they are stored. The first leads
        // from the record table to the entry, and the second, read at the entry, leads from there
        // to the record.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        EmitterTypeTable::ResetEmitter(record);
        // The pool has to be in the record before AcquirePool runs, since that call may already
        // take the first block from it.
        Set(record, em::kPool, pool);
        ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    }
    void SetUp() override { pool = EffectBuddyPool::Create(&heap, 1 << 16); }
    void TearDown() override {
        // The record stays null when Build never got as far as finding it. Otherwise its blocks go
        // back before the pool is destroyed, and only then can the heap's count for tag 9 be
        // expected to reach 0.
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        EffectBuddyPool::Destroy(pool);
        EXPECT_EQ(heap.BytesInUseByTag(9), 0);
    }
    std::uint32_t Blocks() const {
        std::uint32_t n = 0;
        for (S_PARTICLE_BLOCK* b = EmitterTypeTable::FirstBlock(record); b != nullptr;
             b = EmitterTypeTable::NextBlock(b))
            ++n;
        return n;
    }
    std::vector<std::uint8_t*> Take(std::uint32_t n) {
        std::vector<std::uint8_t*> taken;
        for (std::uint32_t i = 0; i < n; ++i) taken.push_back(EmitterTypeTable::TakeSlot(record));
        return taken;
    }
    // Kills the particle wherever it lives.
    void Kill(std::uint8_t* particle) {
        for (S_PARTICLE_BLOCK* b = EmitterTypeTable::FirstBlock(record); b != nullptr;
             b = EmitterTypeTable::NextBlock(b)) {
            // The owning block is found by address: a block spans 1 << (order - depth) bytes from
            // Bytes(). Killing does not unlink the block, as emptied blocks stay listed until a
            // tick, so the walk can go on from b afterwards.
            if (particle > b->Bytes() && particle < b->Bytes() + (1u << (b->order - b->depth)))
                EmitterTypeTable::KillParticle(record, particle, b);
        }
    }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
};

// Having no first block is not a failure, since Build asserts that AcquirePool succeeds in both
// cases. With the flag and a count of 8, eight takes succeed, and the ninth gives null because the
// record may not grow.
TEST_F(EmitterTypeTableTest, NoFirstBlockForAnEmptyCountOrBitSixYetSuccess) {
    Build(content::EmitterRecordWriter(), 0, 0);
    EXPECT_EQ(EmitterTypeTable::FirstBlock(record), nullptr);
    EmitterTypeTable::ReleasePool(record, &heap);
    Build(content::EmitterRecordWriter(), em::kFlagNoFirstBlock, 8);
    EXPECT_EQ(EmitterTypeTable::FirstBlock(record), nullptr);
    // Without a growth bit the first block comes from the pool on the first take, and then it is full.
    EXPECT_EQ(Take(8).back() != nullptr, true);
    EXPECT_EQ(EmitterTypeTable::TakeSlot(record), nullptr);
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 8u);
}

// An empty block of 8 slots is returned when 8 is less than twice the free slots of the other
// block. With 4 live there are 4 free and 8 < 8 fails, so both blocks stay; with 3 live there are
// 5 free and 8 < 10 holds, so one goes. With 7 or 8 live the doubled figure is only 2 or 0.
TEST_F(EmitterTypeTableTest, AnEmptyGrownBlockGoesBackOnlyBelowTwiceTheOthersFreeSlots) {
    struct Case {
        std::uint32_t liveInFirst;
        std::uint32_t blocksAfter;
    };
    // Capacity 8 in each block (1,024 bytes each); the second block grown and emptied.
    for (const Case& c : {Case{7, 2}, Case{4, 2}, Case{3, 1}, Case{8, 2}}) {
        Build(content::EmitterRecordWriter(), em::kFlagGrowPool | em::kFlagNoFirstBlock, 7);
        // Relies on slots being handed out block by block: entries 0 to 7 lie in the first block
        // and 8 to 15 in the second, so the two kill loops can empty one and thin out the other.
        const std::vector<std::uint8_t*> taken = Take(16);
        ASSERT_EQ(Blocks(), 2u);
        ASSERT_EQ(EmitterTypeTable::FirstBlock(record)->slotCapacity, 8u);
        for (std::size_t i = 8; i < 16; ++i) Kill(taken[i]);
        for (std::uint32_t i = c.liveInFirst; i < 8; ++i) Kill(taken[i]);
        EmitterTypeTable::EmitterTick(record, 0.0f, 1);
        EXPECT_EQ(Blocks(), c.blocksAfter) << c.liveInFirst;
        EXPECT_EQ(EmitterTypeTable::CountParticles(record), c.liveInFirst);
        EmitterTypeTable::ReleasePool(record, &heap);
    }
}

TEST_F(EmitterTypeTableTest, AtMostOneBlockPerTickAndResetReturnsThemAll) {
    Build(content::EmitterRecordWriter(), em::kFlagGrowPool | em::kFlagNoFirstBlock, 7);
    const std::vector<std::uint8_t*> taken = Take(24);
    ASSERT_EQ(Blocks(), 3u);
    for (std::uint8_t* p : taken) Kill(p);
    // The three empty blocks leave one per tick. The last one goes too, although no other block is
    // left to offer free slots, and a tick with no blocks at all changes nothing.
    const std::uint32_t expected[] = {2, 1, 0, 0};
    for (std::uint32_t blocks : expected) {
        EmitterTypeTable::EmitterTick(record, 0.0f, 1);
        EXPECT_EQ(Blocks(), blocks);
    }
    Take(20);
    EmitterTypeTable::ResetEmitter(record);
    EXPECT_EQ(Blocks(), 0u);
    // Reset hands the blocks back to the pool, not to the heap. The heap therefore still counts
    // the pool itself: its 65,536 bytes and 32 more.
    EXPECT_EQ(heap.BytesInUseByTag(9), static_cast<std::int64_t>(1 << 16) + 32);
}

// The module writes 1 to the marker, which shows whether modules ran. The first step takes the age
// from 0.5 to 0.75 and sets it. The marker is then cleared, and the second step, to 0.99999, must
// kill the particle and leave it at 0.
TEST_F(EmitterTypeTableTest, AParticleAtTheEndOfItsLifeDiesBeforeItsModules) {
    content::EffectProgramWriter one;
    one.Scalar(0).Float(1.0f);
    Build(content::EmitterRecordWriter()
              .Word(em::kFlags2, em::kFlag2KillAtEnd)
              .Module(content::ParticleModuleWriter::Program(4, kMarker, one)),
          em::kFlagGrowPool, 4);
    std::uint8_t* particle = EmitterTypeTable::TakeSlot(record);
    S_PARTICLE_BLOCK* block = EmitterTypeTable::FirstBlock(record);
    Set(particle, kLife, 1.0f);
    Set(particle, kAge, 0.5f);
    EXPECT_TRUE(EmitterTypeTable::AgeParticle(record, particle, block, 0.25f));
    EXPECT_EQ(Get<float>(particle, kMarker), 1.0f);
    Set(particle, kMarker, 0.0f);
    // 1.0 <= 0.99999 x 1.0000119: the margin ends it a hair early.
    EXPECT_FALSE(EmitterTypeTable::AgeParticle(record, particle, block, 0.24999f));
    EXPECT_EQ(Get<float>(particle, kMarker), 0.0f);
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 0u);
}

S_EFFECT_PARAMETER Parameter(std::uint32_t id, std::uint16_t kind, std::uint32_t word) {
    S_EFFECT_PARAMETER p{};
    p.id = id;
    p.kind = kind;
    p.word = word;
    return p;
}

// Colours scale by new over old, while the 16-bit word at 44 shifts by the difference. Red going
// from 64 to 128 doubles 100 to 200 and both bound floats; the word going from 4 to 10 adds 6, so
// 100 becomes 106.
TEST_F(EmitterTypeTableTest, ColourAndWordParametersRescaleTheLiveParticles) {
    Build(content::EmitterRecordWriter().Slot(36, kRed).Slot(51, kRed2), em::kFlagGrowPool, 4);
    std::uint8_t* particle = EmitterTypeTable::TakeSlot(record);
    particle[48 + 2] = 100;
    Set(particle, kRed, 0.25f);
    Set(particle, kRed2, 0.5f);
    Set<std::uint16_t>(particle, 44, 100);
    const auto write = [&](S_EFFECT_PARAMETER p) {
        EmitterTypeTable::EmitterCommand(record, 0x9506, &p, nullptr);
    };

    write(Parameter(11, S_EFFECT_PARAMETER::kInt, 128));  // red 128 over 64
    EXPECT_EQ(particle[48 + 2], 200);
    EXPECT_EQ(Get<float>(particle, kRed), 0.5f);
    EXPECT_EQ(Get<float>(particle, kRed2), 1.0f);
    write(Parameter(16, S_EFFECT_PARAMETER::kInt, 10));  // 4 to 10
    EXPECT_EQ(Get<std::uint16_t>(particle, 44), 106);
    S_EFFECT_PARAMETER read = Parameter(16, 0, 0);
    EmitterTypeTable::EmitterCommand(record, 0x9306, &read, nullptr);
    EXPECT_EQ(read.word, 10u);
    // Red 0 over an old 0: the bytes take the new value, the floats 0.
    write(Parameter(11, S_EFFECT_PARAMETER::kInt, 0));
    // The write before this one made the old red 0, so here there is no ratio to scale by and the
    // new value has to be stored directly.
    write(Parameter(11, S_EFFECT_PARAMETER::kInt, 0));
    EXPECT_EQ(particle[48 + 2], 0);
    EXPECT_EQ(Get<float>(particle, kRed), 0.0f);
    EXPECT_EQ(Get<float>(particle, kRed2), 0.0f);
    // Ids above 33 are ignored.
    write(Parameter(34, S_EFFECT_PARAMETER::kInt, 1));
    write(Parameter(200, S_EFFECT_PARAMETER::kInt, 1));
    EXPECT_EQ(Get<std::uint16_t>(particle, 44), 106);
}

TEST_F(EmitterTypeTableTest, RenderSettingsAlphaLevels) {
    Build(content::EmitterRecordWriter(), em::kFlagGrowPool, 4);
    struct Settings {
        // Passed to the commands as a raw pointer, so the layout matters: the two floats' worth of
        // level data fill bytes 0 to 7, and word8 and word12 sit at the offsets in their names,
        // with explicit padding after each.
        std::int32_t level;
        float levelFloat;
        std::uint16_t word8, pad0, word12, pad1;
    };
    struct Case {
        std::uint16_t mode;
        Settings in;
        std::uint8_t stored;
        std::int32_t readLevel;
        float readFloat;
    };
    // Mode 3 takes the integer level and reads the float back as -1; the other three take the
    // float and read the level back as 0x7FFFFFFF. Storing in one byte limits range and precision:
    // 2.5 is held as 255 and reads 2.0, -1 is held as 0, and 0.55 comes back as 0.5.
    const Case cases[] = {
        {24, {0, 0.55f, 1, 0, 2, 0}, 64, 0x7FFFFFFF, 0.5f},
        {3, {7, 0.0f, 1, 0, 2, 0}, 23, 7, -1.0f},
        {0x0193, {0, 2.5f, 1, 0, 2, 0}, 255, 0x7FFFFFFF, 2.0f},
        {23, {0, -1.0f, 1, 0, 2, 0}, 0, 0x7FFFFFFF, 0.0f},
    };
    auto* command =
        const_cast<std::uint8_t*>(record + em::kTemplate + Get<std::int32_t>(record, em::kTemplate)) + 32;
    for (const Case& c : cases) {
        Set(command, 10, c.mode);
        Settings in = c.in;
        EmitterTypeTable::EmitterCommand(record, 0x950C, &in, nullptr);
        EXPECT_EQ(command[14], c.stored) << c.mode;
        Settings out{};
        EmitterTypeTable::EmitterCommand(record, 0x930D, nullptr, &out);
        EXPECT_EQ(out.level, c.readLevel) << c.mode;
        EXPECT_FLOAT_EQ(out.levelFloat, c.readFloat) << c.mode;
        EXPECT_EQ(out.word8, 1);
        EXPECT_EQ(out.word12, 2);
    }
}

}  // namespace
}  // namespace zuno
