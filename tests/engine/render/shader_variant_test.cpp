// Variant selection: the scoring of each axis, the pick against brute force over random keys, the
// setters, parameter-block resolving and the skinning and material entry points.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

using zuno::CShader;
using zuno::S_SHADER_LIGHT_RECORD;
using zuno::S_SHADER_SKIN_RECORD;
using zuno::S_SHADER_TEXTURE_RECORD;

class VariantTest : public ShaderConstantsTest {
protected:
    // Writes the description out as archive bytes and builds the shader from those, not from the
    // struct. A test can pass its own CShader subclass to observe or override virtual calls.
    std::unique_ptr<SBuiltShader> Build(const content::SShaderFile& file,
                                        std::unique_ptr<CShader> shader = nullptr) {
        auto built = BuildShader(device, content::WriteShaderFile(file), std::move(shader));
        // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns
        // void. After a failed setup the test therefore carries on.
        EXPECT_TRUE(built->setUp);
        return built;
    }
};

// Runs ScoreLightRecord against totals worked out by hand. It yields two numbers: the penalty, and
// a second value that separates records of equal penalty.
TEST(VariantScoreTest, LightRecords) {
    struct SCase {
        const char* what;
        S_SHADER_LIGHT_RECORD record;
        // Word 0 is compared with the record's flags, 1 to 4 with its light counts, 5 with the
        // mode, 6 and 7 with the type pair, 8 with the shadow word, 9 with the shadow type and 10
        // with the selector. Words a row leaves out are zero.
        std::uint32_t key[11];
        // Signed, because one row goes below zero: a shadow word of 9 against a wanted 4 gives 4 -
        // 9 = -5.
        std::int64_t penalty;
        std::int64_t second;
    };
    // The weights rank the mismatches: a missing light costs 256 and one too many 16. With flag
    // 0x1 on both sides a surplus costs nothing and goes to the second value instead, so 3 lights
    // held against 1 asked give penalty 0, second 2.
    const SCase cases[] = {
        {"identical", {0x1, {1, 0, 0, 0}, 0, {0, 0}, 0, 0, 0, 0}, {0x1, 1}, 0, 0},
        {"an extra record flag", {0x3, {}, 0, {}, 0, 0, 0, 0}, {0x1}, 0, 1},
        {"a missing key flag", {0, {}, 0, {}, 0, 0, 0, 0}, {0x4}, 4 * 65536, 0},
        {"an extra record flag the key has none of", {0x2, {}, 0, {}, 0, 0, 0, 0}, {0}, 0, 1},
        {"key flag bits 11 and 15 are ignored", {0, {}, 0, {}, 0, 0, 0, 0}, {0x8800}, 0, 0},
        {"a missing bit 7 costs its own value", {0, {}, 0, {}, 0, 0, 0, 0}, {0x80}, 0x80, 0},
        {"two lights short", {0, {1}, 0, {}, 0, 0, 0, 0}, {0, 3}, 2 * 256, 0},
        {"two lights too many", {0, {3}, 0, {}, 0, 0, 0, 0}, {0, 1}, 2 * 16, 0},
        {"extra lights allowed", {0x1, {3}, 0, {}, 0, 0, 0, 0}, {0x1, 1}, 0, 2},
        {"render mode", {0, {}, 2, {}, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 3}, 4096, 0},
        {"no type word asked", {0, {}, 0, {6, 1}, 0, 0, 0, 0}, {0}, 0, 6},
        {"type word and companion", {0, {}, 0, {6, 1}, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 4, 3}, 2 + 2, 0},
        {"type word 5 fits all but 4", {0, {}, 0, {5, 0}, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 2, 0}, 0, 0},
        {"shadow word without bit 8", {0, {}, 0, {}, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 3}, 2, 0},
        {"shadow word below with bit 8", {0x100, {}, 0, {}, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 3}, 2, 1},
        {"shadow word above with bit 8", {0x100, {}, 0, {}, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 3},
        {"jitter asked of a record past 7",
         {0x100, {}, 0, {}, 9, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 4},
         -5,
         1},
        {"shadow type and selector",
         {0, {}, 0, {}, 1, 1, 1, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 3},
         2 * 4096 + 2 * 256,
         0},
        {"selector 5 fits any key but 2",
         {0, {}, 0, {}, 1, 0, 5, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3},
         0,
         0},
        {"selector 5 against key 2",
         {0, {}, 0, {}, 1, 0, 5, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2},
         3 * 256,
         0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t second = 0;
        EXPECT_EQ(zuno::ScoreLightRecord(c.record, c.key, &second), c.penalty);
        EXPECT_EQ(second, c.second);
    }
}

TEST(VariantScoreTest, SkinRecords) {
    struct SCase {
        const char* what;
        S_SHADER_SKIN_RECORD record;
        std::uint32_t key[4];
        std::int64_t penalty;
    };
    // Capacity is one-sided: 20 matrices for a wanted 30 cost (30 - 20) * 4096, while 40 cost
    // nothing. Having weights on just one side costs 16777216, far above a shortage of them, which
    // is 2 * 65536 for 1 against 3.
    const SCase cases[] = {
        {"identical", {0, 3, 4, 2}, {0, 3, 4, 2}, 0},
        {"30 matrices against 20", {0x1, 0, 20, 0}, {0, 0, 30, 0}, 10 * 4096},
        {"30 matrices against 40", {0x1, 0, 40, 0}, {0, 0, 30, 0}, 0},
        {"one of the two counts zero, summing to 1", {0x1, 0, 1, 0}, {0, 0, 0, 0}, 1},
        {"one of the two counts zero", {0x1, 0, 4, 0}, {0, 0, 0, 0}, 65536},
        {"bit 2 allows either", {0x5, 0, 4, 0}, {0, 0, 0, 0}, 0},
        {"missing key flag", {0x1, 0, 0, 0}, {0x4, 0, 0, 0}, 4 * 65536},
        {"record bit 5 the key lacks", {0x21, 0, 0, 0}, {0, 0, 0, 0}, 65536},
        {"bits 6-7 differ", {0x41, 0, 0, 0}, {0, 0, 0, 0}, 16777216},
        {"bone index differs", {0, 2, 0, 0}, {0, 5, 0, 0}, 3 * 4096 + 3},
        {"no weights for a weighted key", {0x1, 0, 0, 0}, {0, 0, 0, 2}, 16777216},
        {"too few weights", {0x1, 0, 0, 1}, {0, 0, 0, 3}, 2 * 65536},
        {"weights for an unweighted key", {0x1, 0, 0, 1}, {0, 0, 0, 0}, 16777216},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zuno::ScoreSkinRecord(c.record, c.key), c.penalty);
    }
}

TEST(VariantScoreTest, TextureRecords) {
    struct SCase {
        const char* what;
        S_SHADER_TEXTURE_RECORD record;
        S_SHADER_TEXTURE_RECORD key;
        std::int64_t penalty;
    };
    // Equal flags do not guarantee a zero: with 0x200 on both sides the score is still 8 * 65536.
    // Flag 0x1 on both sides makes a surplus cheap, so 3 textures for 1 cost 2 instead of 2 * 16,
    // but a shortage still costs 16 each. Differences within the pairs are summed, |2 - 3| + |2 -
    // 5| = 4, then multiplied by 16.
    const SCase cases[] = {
        {"identical", {0, 2, {{0, 1}, {3, 4}}}, {0, 2, {{0, 1}, {3, 4}}}, 0},
        {"count differs", {0, 3, {}}, {0, 1, {}}, 2 * 16},
        {"more textures allowed", {0x1, 3, {}}, {0x1, 1, {}}, 2},
        {"fewer textures than asked", {0x1, 1, {}}, {0x1, 3, {}}, 2 * 16},
        {"record without set word", {0, 1, {{0, 0}}}, {0, 1, {{0, 2}}}, 16},
        {"set words differ", {0, 1, {{0, 3}}}, {0, 1, {{0, 2}}}, 4},
        {"set words ignored with bit 1", {0x2, 1, {{0, 3}}}, {0x2, 1, {{0, 2}}}, 0},
        {"pairs differ", {0, 2, {{0, 1}, {2, 2}}}, {0, 2, {{0, 1}, {3, 5}}}, (1 + 3) * 16},
        {"specular key flag missing", {0x10, 0, {}}, {0x20, 0, {}}, 0x20 * 65536},
        {"specular record flag unasked", {0x20, 0, {}}, {0, 0, {}}, 0x20 * 65536},
        {"bit 7 dropped without bit 5", {0, 0, {}}, {0x80, 0, {}}, 0},
        {"bit 9 brings bit 3", {0x200, 0, {}}, {0x200, 0, {}}, 8 * 65536},
        {"bit 6 satisfied by bit 8", {0x110, 0, {}}, {0x40, 0, {}}, 1},
        {"bit 6 satisfied by bit 5", {0x30, 0, {}}, {0x40, 0, {}}, 2},
        {"bit 7 differs under bit 5", {0xB0, 0, {}}, {0x20, 0, {}}, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zuno::ScoreTextureRecord(c.record, c.key), c.penalty);
    }
}

// Six axes are selected against an archive without records. Each must report index -1 and not
// exact, and leave the shader's flags as setup left them.
TEST_F(VariantTest, AnEmptyTableChoosesNothing) {
    auto built = Build({});
    CShader& shader = *built->shader;
    const std::uint32_t flags = shader.flags;
    const std::uint32_t key[11] = {};
    for (const zuno::S_VARIANT_PICK pick :
         {shader.SelectLightVariant(key), shader.SelectFeatureVariant(key), shader.SelectSkinningVariant(key),
          shader.SelectMaterialVariant(key), shader.SelectTextureVariant(key),
          shader.SelectLevelVariant(key)}) {
        EXPECT_EQ(pick.index, -1);
        EXPECT_FALSE(pick.exact);
    }
    EXPECT_EQ(shader.flags, flags);
}

// Both records score penalty 0 for key 0x1, but 0x3 carries an extra flag and so a second value of
// 1 against 0. That lets the later record beat the earlier one.
TEST_F(VariantTest, AnExactLightRecordWithoutExtraFlagsWins) {
    content::SShaderFile file;
    file.lightRecords = {{0x3, {1}, 0, {}, 0, 0, 0, 0}, {0x1, {1}, 0, {}, 0, 0, 0, 0}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    const std::uint32_t key[11] = {0x1, 1};
    const zuno::S_VARIANT_PICK pick = shader.SelectLightVariant(key);
    EXPECT_EQ(pick.index, 1);
    EXPECT_TRUE(pick.exact);
    EXPECT_EQ(shader.selected[0], 1);
    EXPECT_EQ(shader.lightRecord.flags, 0x1u);

    // The second value does not count the extra bits: 0x3 has one and 0x7 has two, yet both get 1,
    // and the tie falls to table order.
    content::SShaderFile alone;
    alone.lightRecords = {{0x3, {1}, 0, {}, 0, 0, 0, 0}, {0x7, {1}, 0, {}, 0, 0, 0, 0}};
    auto other = Build(alone);
    const zuno::S_VARIANT_PICK extra = other->shader->SelectLightVariant(key);
    EXPECT_EQ(extra.index, 0) << "S = 1 for both: the earlier stays";
    EXPECT_TRUE(extra.exact);
}

// Exact is looser here than for skin picks, where the penalty must be 0. With flag 0x1 a key
// asking for 0 textures is charged 1 for each one held, so the first two records score 28 and 12,
// and the replacement scores 16.
TEST_F(VariantTest, TextureSelectionIsExactBelowPenalty16) {
    content::SShaderFile file;
    file.textureRecords = {{0x1, 28, {}}, {0x1, 12, {}}};
    auto built = Build(file);
    const std::uint32_t key[10] = {0x1, 0};
    zuno::S_VARIANT_PICK pick = built->shader->SelectTextureVariant(key);
    EXPECT_EQ(pick.index, 1);
    EXPECT_TRUE(pick.exact) << "penalty 12";
    file.textureRecords = {{0x1, 16, {}}};
    auto sixteen = Build(file);
    pick = sixteen->shader->SelectTextureVariant(key);
    EXPECT_EQ(pick.index, 0);
    EXPECT_FALSE(pick.exact) << "penalty 16";
}

// Over random keys, the pick is the record of lowest penalty, the earliest among equals; exact when 0.
TEST_F(VariantTest, SkinPicksMatchBruteForce) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<std::uint32_t> small(0, 5);
    std::uniform_int_distribution<std::uint32_t> flags(0, 0xFF);
    content::SShaderFile file;
    for (int i = 0; i < 24; ++i)
        file.skinRecords.push_back({flags(random), small(random), small(random) * 4, small(random)});
    auto built = Build(file);
    CShader& shader = *built->shader;
    for (int round = 0; round < 400; ++round) {
        // Braced initialisers are evaluated from left to right, so the four draws keep one order.
        // As function arguments their order would be unspecified.
        const std::uint32_t key[4] = {flags(random), small(random), small(random) * 4, small(random)};
        std::int64_t best = 0;
        std::int32_t expected = -1;
        for (std::size_t i = 0; i < file.skinRecords.size(); ++i) {
            const std::int64_t p = zuno::ScoreSkinRecord(file.skinRecords[i], key);
            // Strictly less, so a later record of equal penalty does not displace the earlier one;
            // <= would expect the last of them instead.
            if (expected < 0 || p < best) {
                best = p;
                expected = static_cast<std::int32_t>(i);
            }
        }
        const zuno::S_VARIANT_PICK pick = shader.SelectSkinningVariant(key);
        ASSERT_EQ(pick.index, expected) << "round " << round;
        ASSERT_EQ(pick.exact, best == 0);
        ASSERT_EQ(shader.selected[2], expected);
    }
}

TEST_F(VariantTest, LevelAndFeatureAndMaterialPicks) {
    content::SShaderFile file;
    file.levelRecords = {{{0, 0, 0}, 0}, {{1, -1, 2}, 0}, {{1, -1, 3}, 0}};
    file.featureRecords = {0x10, 0x3, 0x1};
    file.materialRecords = {{0, 0x11}, {0x1, 0x13}, {0, 0x2}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    std::uint32_t level = 0;
    const std::int8_t wanted[4] = {1, -1, 3, 0};
    // Packs four signed bytes into the single key word; on a little-endian machine 1, -1, 3, 0
    // becomes 0x0003FF01. That equals record 2, while record 1 differs in its third byte.
    std::memcpy(&level, wanted, 4);
    zuno::S_VARIANT_PICK pick = shader.SelectLevelVariant(&level);
    EXPECT_EQ(pick.index, 2);
    EXPECT_TRUE(pick.exact);
    const std::uint32_t feature = 0x1;
    pick = shader.SelectFeatureVariant(&feature);
    EXPECT_EQ(pick.index, 2);
    EXPECT_TRUE(pick.exact);
    // No record holds 0x20, so the smallest XOR taken as a number decides: 0x30, 0x23 and 0x21 for
    // the three records.
    const std::uint32_t unknown = 0x20;
    pick = shader.SelectFeatureVariant(&unknown);
    EXPECT_EQ(pick.index, 2) << "lowest XOR";
    EXPECT_FALSE(pick.exact);
    // Record 1 relaxes group 0 (its flag bit 0): for 0x10 the difference lies only in its own bits there.
    const std::uint32_t material[2] = {0, 0x11};
    pick = shader.SelectMaterialVariant(material);
    EXPECT_EQ(pick.index, 0);
    EXPECT_TRUE(pick.exact);
    // Record 0 is nearer by plain difference, 0x01 against 0x03, but has no relaxation. Record 1
    // wins because both of its differing bits fall in the group it relaxes.
    const std::uint32_t relaxed[2] = {0, 0x10};
    pick = shader.SelectMaterialVariant(relaxed);
    EXPECT_EQ(pick.index, 1);
    EXPECT_TRUE(pick.exact) << "compatible through its relaxation";
}

TEST_F(VariantTest, SettingARecordMarksTheCombinationAndAnUnchangedPickCallsNoSetter) {
    content::SShaderFile file;
    file.levelRecords = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    // Setup may leave these bits set; clearing them makes sure that what is read later comes from
    // the selections below.
    shader.flags &= ~(CShader::kFlagMakePrograms | CShader::kFlagCombinationChanged);
    std::uint32_t key = 0;
    shader.SelectLevelVariant(&key);
    EXPECT_EQ(shader.flags & 0x18, 0u) << "index 0 is already current";
    // On a little-endian machine this is level 1 followed by zeros, which is record 1. The pick
    // now changes, so the setter runs, sets both bits and makes the record the current
    // levelRecord.
    key = 1;
    shader.SelectLevelVariant(&key);
    EXPECT_EQ(shader.flags & 0x18, 0x18u);
    EXPECT_EQ(shader.levelRecord.levels[0], 1);
}

// A variant index is a mixed-radix number over the axes: each table's size is the radix of its
// digit, an empty table counts as one, and the last axis, the parameter block, moves fastest.
TEST_F(VariantTest, AVariantIndexCountsCombinationsInTableOrder) {
    content::SShaderFile file;
    file.lightRecords.resize(2);
    file.skinRecords.resize(3);
    file.blockSize = 4;
    file.blocks = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    // The pass count is not an axis: with 3 passes the indexes still run from 0 to 2 * 3 * 2 - 1 =
    // 11. That last one is 1 * 6 + 2 * 2 + 1, from light 1, skin 2 and block 1.
    file.passCount = 3;
    auto built = Build(file);
    const struct {
        std::uint32_t axes[7];
        std::int32_t index;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 0, 1}, 1},
        {{0, 0, 1, 0, 0, 0, 0}, 2},
        {{1, 0, 2, 0, 0, 0, 1}, 11},
        {{2, 0, 0, 0, 0, 0, 0}, -1},  // past the light table
        {{0, 1, 0, 0, 0, 0, 0}, -1},  // an empty table has only record 0
        {{0, 0, 0, 0, 0, 0, 2}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(built->shader->VariantIndex(c.axes), c.index) << c.index;
    const std::uint32_t none[7] = {};
    EXPECT_EQ(CShader().VariantIndex(none), -1);
}

// Damages the slot table in two ways and expects the rebuild to restore it from the pass's
// binding: a named slot gets its old stage back and an unnamed one is emptied.
TEST_F(VariantTest, RebuildingTheRegisterMapClearsItAndRegistersTheBindingAgain) {
    content::SShaderFile file;
    file.bindings = {{0, {{3, 3, 2, 1, "sSecond"}, {6, 6, 5, -1, "sParam"}}}};
    file.passes = {{-1, -1, 0}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    zuno::S_SHADER_SLOT_TABLE& table = shader.slotTable;
    EXPECT_EQ(table.slots[0][3].samplerStage, 2);
    EXPECT_EQ(table.slots[0][6].samplerStage, 5);
    table.slots[0][3].samplerStage = 9;
    table.slots[0][12] = {1, 1, 0, "stale"};
    shader.flags &= ~CShader::kFlagRegistersRebuilt;
    shader.RebuildRegisterMap();
    EXPECT_EQ(table.slots[0][3].samplerStage, 2);
    EXPECT_EQ(table.slots[0][3].coordinateRegister, 1);
    // An empty slot is marked by stage 16, coordinate register 8 and a null name rather than by
    // zeros, since stage 0 and register 0 are usable in Direct3D 9.
    EXPECT_EQ(table.slots[0][12].samplerStage, 16) << "a slot the binding does not name is emptied";
    EXPECT_EQ(table.slots[0][12].coordinateRegister, 8);
    EXPECT_EQ(table.slots[0][12].name, nullptr);
    EXPECT_EQ(table.highestRegister, 2);
    EXPECT_EQ(table.empty, 0);
    EXPECT_NE(shader.flags & CShader::kFlagRegistersRebuilt, 0u);
    table.Clear();
    EXPECT_EQ(table.slots[0][3].samplerStage, 16);
    EXPECT_EQ(table.empty, 1);
}

// Accepts only parameter blocks whose first byte equals the working block's, and counts the misses.
class CBlockShader : public CShader {
public:
    bool IsParameterBlockCompatible(const std::uint8_t* block, const std::uint8_t* request) override {
        return block[0] == request[0];
    }
    void OnNoMatchingBlock() override { ++misses; }
    int misses = 0;
};

// Blocks 1 and 3 both start with 2, so the result shows the search order.
TEST_F(VariantTest, ResolvingABlockFallsBackInOrderThenReportsNoMatch) {
    content::SShaderFile file;
    file.blockSize = 4;
    file.blocks = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {2, 9, 0, 0}};
    auto built = Build(file, std::make_unique<CBlockShader>());
    auto& shader = static_cast<CBlockShader&>(*built->shader);
    shader.workingBlock[0] = 2;
    shader.flags |= CShader::kFlagBlockChanged;
    EXPECT_TRUE(shader.ResolveParameterBlock());
    EXPECT_EQ(shader.selected[6], 1) << "the first block that accepts";
    EXPECT_EQ(shader.currentBlock[0], 2);
    EXPECT_EQ(shader.flags & CShader::kFlagBlockChanged, 0u);

    // The first resolve cleared the changed flag and nothing sets it again, yet this call still
    // searches. No block starts with 7, so the miss hook runs once, the request is undone and the
    // selection stays.
    shader.workingBlock[0] = 7;
    EXPECT_FALSE(shader.ResolveParameterBlock());
    EXPECT_EQ(shader.misses, 1);
    EXPECT_EQ(shader.workingBlock[0], 2) << "the current block copied back";
    EXPECT_EQ(shader.selected[6], 1);
}

// Counts the calls that reach SelectParameterBlock and forwards them to the base, so a selection
// still takes effect.
class CCountingBlockShader : public CShader {
public:
    bool SelectParameterBlock(std::int32_t i) override {
        ++selects;
        return CShader::SelectParameterBlock(i);
    }
    int selects = 0;
};

TEST_F(VariantTest, RequestingABlockSelectsOnlyAnotherInRangeBlock) {
    content::SShaderFile file;
    file.blockSize = 4;
    file.blocks = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    auto built = Build(file, std::make_unique<CCountingBlockShader>());
    auto& shader = static_cast<CCountingBlockShader&>(*built->shader);
    shader.selects = 0;
    const std::int32_t current = shader.selected[6];
    // With two blocks the other index follows from the current one, so the test need not assume
    // which block setup chose.
    const std::uint32_t other = current == 0 ? 1u : 0u;

    shader.flags |= CShader::kFlagBlockChanged;
    EXPECT_TRUE(shader.RequestParameterBlock(static_cast<std::uint32_t>(current)));
    EXPECT_EQ(shader.selects, 0) << "the current block is not selected again";
    EXPECT_EQ(shader.flags & CShader::kFlagBlockChanged, 0u);

    EXPECT_TRUE(shader.RequestParameterBlock(other));
    EXPECT_EQ(shader.selects, 1);
    EXPECT_EQ(shader.selected[6], static_cast<std::int32_t>(other));
    EXPECT_EQ(shader.currentBlock[0], other + 1);

    shader.flags |= CShader::kFlagBlockChanged;
    EXPECT_FALSE(shader.RequestParameterBlock(2)) << "past the archive's blocks";
    EXPECT_EQ(shader.selects, 1);
    EXPECT_NE(shader.flags & CShader::kFlagBlockChanged, 0u) << "a refusal changes nothing";

    CShader bare;
    EXPECT_FALSE(bare.RequestParameterBlock(0)) << "no archive";
}

TEST_F(VariantTest, SkinningClampsToASingleRecordAndSizesTheBoneBlock) {
    content::SShaderFile file;
    file.skinRecords = {{0x5, 0, 20, 0}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    zuno::CShaderStateManager* m = shader.stateManager;
    // 30 matrices are wanted but the sole record holds 20. A matrix takes three elements, so the
    // entry is sized to 3 * 20 = 60, not 90.
    EXPECT_TRUE(shader.SetSkinning(2, 30, 0, 0));
    EXPECT_EQ(m->objectTable->Entry(zuno::kObjectL2W).elementCount, 3 * 20) << "clamped to the record";
    EXPECT_EQ(m->drawTable->Entry(11).value.floats[0], 1.0f) << "an explicit count";
    // With a count of 0 the code decides: 3 + 1 = 4 matrices, doubled by flag 0x80 to 8, so 24
    // elements.
    EXPECT_TRUE(shader.SetSkinning(3, 0, 0x80, 0));
    EXPECT_EQ(m->objectTable->Entry(zuno::kObjectL2W).elementCount, 3 * 4 * 2) << "(code + 1) doubled";
    EXPECT_EQ(m->drawTable->Entry(11).value.floats[0], 0.0f);
}

TEST_F(VariantTest, AMaterialWordSelectsItsRecordAndReachesTheManager) {
    content::SShaderFile file;
    file.materialRecords = {{0, 0x0}, {0, 0x11}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    // Read in fours: first the base colour, then colour 0, which is all ones and so leaves 0.5
    // unchanged in entry 0.
    const float constants[16] = {0.5f, 0.5f, 0.5f, 1,    1,    1,    1,    1,
                                 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    EXPECT_TRUE(shader.BindMaterial(0x11, constants));
    EXPECT_EQ(shader.selected[3], 1);
    const zuno::S_SHADER_PARAMETER_ENTRY& diffuse = shader.stateManager->materialTable->Entry(0);
    EXPECT_FLOAT_EQ(diffuse.value.floats[0], 0.5f) << "base colour times colour 0";
    // The bit named below is clear in 0x11, so the entry holds 1 - 0 = 1.
    const zuno::S_SHADER_PARAMETER_ENTRY& sources = shader.stateManager->materialTable->Entry(4);
    EXPECT_FLOAT_EQ(sources.value.floats[2], 1.0f) << "1 - bit 1 of group 1";
}

}  // namespace
}  // namespace zuno_test
