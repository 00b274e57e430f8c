/*
 * Checks how texture coordinates are animated, first as plain arithmetic and then through the
 * accessories that carry the result to the shader state. Time, a scroll vector and a flip-book
 * vector give a u, v offset, and the accessory writes it into the half of a state parameter that
 * belongs to its coordinate register. Registers come from the binding description of the pass, so
 * they must be known before Apply has an effect, and they can change from one pass to the next.
 * Two registers share one parameter, which is why the tests fill parameters beforehand and check
 * that the other half survives.
 */
#include "engine/render/texture_animation_accessory.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "tests/engine/render/shader_accessory_fixture.h"

namespace zuno_test {
namespace {

using zuno::S_VECTOR4;

// Scroll holds a speed in x, y and a fixed offset in z, w. The flip-book holds columns, rows,
// seconds per frame and the starting frame.
struct SAnimationCase {
    const char* what;
    float time[3];
    float scroll[4];
    float flipBook[4];
    float u;
    float v;
};

TEST(TextureAnimationTest, ScrollAndFlipBookGiveTheOffset) {
    const float kNoBook[4] = {0, 0, 0, 0};
    // With time 1, a speed of 0.25 and an offset of 0.1 give 0.35. Timer z counts times y: 1.25 x
    // 2 = 2.5, times 0.5 is 1.25, and the whole turn is dropped to leave 0.25. Frame 5 of 4 x 2 is
    // column 1, row 1, so (0.25, 0.5). Start 6 plus 3 elapsed is 9, which wraps to frame 1 of 8.
    const SAnimationCase cases[] = {
        {"scroll", {1, 1, 0}, {0.25f, 0.5f, 0.1f, 0}, {0, 0, 0, 0}, 0.35f, 0.5f},
        {"scroll past a whole turn", {3, 1, 0}, {0.5f, 0.25f, 0, 0}, {0, 0, 0, 0}, 0.5f, 0.75f},
        {"a negative speed keeps its sign", {1, 1, 0}, {-0.25f, 0, 0, 0}, {0, 0, 0, 0}, -0.25f, 0},
        {"timer z scaled by y", {0, 2, 1.25f}, {0.5f, 0, 0, 0}, {0, 0, 0, 0}, 0.25f, 0},
        {"frame 5 of 4 x 2", {0, 1, 0}, {0, 0, 0, 0}, {4, 2, 1, 5}, 0.25f, 0.5f},
        {"frames wrap", {3, 1, 0}, {0, 0, 0, 0}, {4, 2, 1, 6}, 0.25f, 0.0f},
        {"seconds per frame", {1.5f, 1, 0}, {0, 0, 0, 0}, {2, 2, 0.5f, 0}, 0.5f, 0.5f},
        {"a near-zero value turns the book off", {1, 1, 0}, {0, 0, 0, 0}, {4, 2, 1e-6f, 5}, 0, 0},
        {"less than one whole column", {1, 1, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 1, 3}, 0, 0},
    };
    for (const SAnimationCase& c : cases) {
        // Starting from -1 shows that the function writes both outputs even when the offset is 0.
        float u = -1;
        float v = -1;
        zuno::ComputeTextureAnimation(c.time, c.scroll, c.flipBook, &u, &v);
        EXPECT_NEAR(u, c.u, 1e-6f) << c.what;
        EXPECT_NEAR(v, c.v, 1e-6f) << c.what;
    }
    // A frame number past the int range steps like the machine's conversion and reads nothing odd.
    const float huge[3] = {std::numeric_limits<float>::max(), 1, 0};
    float u = 0;
    float v = 0;
    // The book has 4 x 2 = 8 frames. The lowest 32-bit integer, -2147483648, divides by 8 without
    // remainder, so a conversion that ends there selects frame 0.
    const float book[4] = {4, 2, 1, 0};
    zuno::ComputeTextureAnimation(huge, kNoBook, book, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);
}

class TextureAnimationAccessoryTest : public ShaderAccessoryTest {
protected:
    void SetUp() override {
        ShaderAccessoryTest::SetUp();
        zuno::CTextureAnimationAccessoryCreator::RegisterAll();
    }
    void TearDown() override {
        // The base class cleans up first, so accessories made by the registered creators are dealt
        // with before the creators are released.
        ShaderAccessoryTest::TearDown();
        zuno::CTextureAnimationAccessoryCreator::ReleaseAll();
    }
    // A channel takes two neighbouring table entries, scroll and then flip-book, so channel n
    // starts at index 2n.
    void SetChannel(std::int32_t first, const S_VECTOR4& scroll, const S_VECTOR4& flipBook) const {
        zuno::SetShaderParamFloat4(Table(), first, &scroll);
        zuno::SetShaderParamFloat4(Table(), first + 1, &flipBook);
    }

    zuno::CGeneralTextureAnimationAccessoryCreator general;
};

TEST_F(TextureAnimationAccessoryTest, AColourChannelWritesItsHalfOfTheCoordinateTransform) {
    const CAccessoryEntry colour1("TexAnimationColor1", {});
    const CAccessoryEntry colour2("TexAnimationColor2", {});
    ASSERT_TRUE(Build({&colour1, &colour2}));
    ExpectVector(Value(1), {0, 0, 0, 0}, "flip-book zeroed at set-up");
    // Filling both parameters first makes an overwritten neighbour visible, since the untouched
    // halves must still read 7, 8 and 9, 10.
    const S_VECTOR4 held = {7, 8, 9, 10};
    zuno::SetShaderParamFloat4(StateTable(), 14, &held);
    zuno::SetShaderParamFloat4(StateTable(), 15, &held);
    SetTime(1, 1, 0);
    SetChannel(0, {0.25f, 0.5f, 0, 0}, {0, 0, 0, 0});
    // At time 1 the book has moved from frame 5 to 6, which is column 2, row 1, or (0.5, 0.5). The
    // scroll adds 0.125 to u, giving 0.625.
    SetChannel(2, {0.125f, 0, 0, 0}, {4, 2, 1, 5});

    Accessory(0)->Apply(&shader);
    Accessory(1)->Apply(&shader);
    ExpectVector(StateValue(14), {7, 8, 0.25f, 0.5f}, "register 1: the second half of parameter 14");
    ExpectVector(StateValue(15), {0.625f, 0.5f, 9, 10}, "register 2: the first half of parameter 15");
}

TEST_F(TextureAnimationAccessoryTest, ABindingCodeChannelKeepsItsFlipBookAndWaitsForARegister) {
    const CAccessoryEntry normal("TexAnimationNormalMap", {});
    const S_VECTOR4 book = {4, 2, 1, 0};
    ASSERT_TRUE(Build({&normal}));
    SetChannel(0, {0.5f, 0.5f, 0, 0}, book);
    // Set-up runs a second time over values already in the table, which shows that it clears the
    // scroll but leaves this channel's flip-book alone.
    ASSERT_TRUE(Accessory(0)->Setup(&shader));
    ExpectVector(Value(0), {0, 0, 0, 0}, "scroll zeroed");
    ExpectVector(Value(1), book, "flip-book kept");

    // No binding description gives the normal map a register: nothing is animated.
    Accessory(0)->OnRegister(&shader);
    SetTime(1, 1, 0);
    StateTable()->dirty = 0;
    Accessory(0)->Apply(&shader);
    EXPECT_EQ(StateTable()->dirty, 0u);
}

TEST_F(TextureAnimationAccessoryTest, TheGeneralAccessoryAnimatesOnlyChannelsWithARegister) {
    const CAccessoryEntry all("TexAnimationAll", {});
    ASSERT_TRUE(Build({&all}));
    auto* accessory = static_cast<zuno::CGeneralTexAnimationAccessory*>(Accessory(0));
    // The accessory has twelve channels of two entries each.
    for (std::int32_t i = 0; i < 24; ++i) ExpectVector(Value(i), {0, 0, 0, 0}, "set-up");
    accessory->OnRegister(&shader);
    // A register of -1 means that the channel has none, and Apply skips it.
    for (const std::int32_t r : accessory->registers) EXPECT_EQ(r, -1);

    SetTime(1, 1, 0);
    SetChannel(2 * zuno::kTexAnimEmissive, {0.25f, 0, 0, 0}, {0, 0, 0, 0});
    accessory->registers[zuno::kTexAnimEmissive] = 5;
    accessory->registers[zuno::kTexAnimOcclusion] = 9;  // past the eight coordinate registers
    StateTable()->dirty = 0;
    accessory->Apply(&shader);
    ExpectVector(StateValue(16), {0, 0, 0.25f, 0}, "register 5");
    // Comparing the whole mask also proves that register 9 wrote nothing. Register 5 falls in
    // parameter 14 + 5 / 2 = 16, in the second half because 5 is odd.
    EXPECT_EQ(StateTable()->dirty, zuno::ShaderParamBit(16));
}

TEST_F(TextureAnimationAccessoryTest, ChannelsTakeTheirRegistersFromThePassesBindingDescription) {
    content::SShaderFile file;
    file.passCount = 2;
    file.textureRecords = {{0, 2, {}}};
    file.bindings = {{0, {{3, 0, -1, 5, "sNormal"}}},
                     {0, {{3, 0, -1, 2, "sNormal"}, {128, 25, -1, 6, "sShader0"}}}};
    // The third number picks the binding description, so the normal map sits on register 5 in pass
    // 0 and on register 2 in pass 1.
    file.passes = {{-1, -1, 0}, {-1, -1, 1}};
    // The general accessory applies first; the one-channel accessory's normal channel is written last.
    file.accessories = {{"TexAnimationAll", 0, {}}, {"TexAnimationNormalMap", 0, {}}};
    CDecoratedShader* decorated = Decorate(file);
    ASSERT_NE(decorated, nullptr);
    auto* normal =
        static_cast<zuno::CTextureAnimationAccessory*>(decorated->FindAccessory("TexAnimationNormalMap"));
    auto* all =
        static_cast<zuno::CGeneralTexAnimationAccessory*>(decorated->FindAccessory("TexAnimationAll"));
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(normal->coordinateRegister, 5) << "pass 0's description, registered at set-up";
    EXPECT_EQ(all->registers[zuno::kTexAnimNormal], 5);
    EXPECT_EQ(all->registers[zuno::kTexAnimColor0 + 1], 1) << "the material's second stage";
    EXPECT_EQ(all->registers[zuno::kTexAnimColor0 + 2], -1);

    ASSERT_TRUE(decorated->Begin());
    ASSERT_TRUE(decorated->BeginPass(1));
    // BeginPass registers the accessories again, so the register from pass 0 is replaced before
    // anything is applied.
    EXPECT_EQ(normal->coordinateRegister, 2);
    EXPECT_EQ(all->registers[zuno::kTexAnimShader0], 6);
    EXPECT_EQ(all->registers[zuno::kTexAnimGlossiness], 6) << "by its secondary code";

    SetTime(1, 1, 0);
    const S_VECTOR4 held = {7, 8, 9, 10};
    zuno::SetShaderParamFloat4(StateTable(), 15, &held);
    const S_VECTOR4 scroll = {0.25f, 0.5f, 0, 0};
    // Both accessories animate the normal channel on register 2. Only this one is given a scroll,
    // so the expected 0.25, 0.5 also proves that it applies after the general one.
    zuno::SetShaderParamFloat4(decorated->parameterTables[0], normal->Index(0), &scroll);
    ASSERT_TRUE(decorated->CommitChanges());
    ExpectVector(StateValue(15), {0.25f, 0.5f, 9, 10}, "register 2: the first half of parameter 15");
    decorated->EndPass();
    decorated->End();
}

}  // namespace
}  // namespace zuno_test
