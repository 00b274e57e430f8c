/*
 * Checks the base effect on its own, without particles. Commands go into a recording subclass,
 * which shows what operation the group and operation parts of a code lead to. A hand-built block
 * goes through Read, and parameter records are read back through their getters, from stored values
 * and then through a provider callback. The tests share no state; what they use is built anew in
 * each.
 */
#include "engine/effect/effect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/input_stream.h"

namespace zuno {
namespace {

// Records which base operation a command reached.
class RecordingEffect : public CEffect {
public:
    void Broadcast(std::uintptr_t) override {}
    bool IsAlive() override { return false; }
    CEffect* Clone(CEffectContainer*, IMemoryAllocator*, S_PARTICLE_BLOCK*) override { return nullptr; }
    void Reset() override {
        CEffect::Reset();
        reached.push_back("reset");
    }
    void OnCommand2(void*) override { reached.push_back("2"); }
    void OnCommand3(void*) override { reached.push_back("3"); }
    void EmitBurst(float amount) override { reached.push_back("burst " + std::to_string(amount)); }
    void EmitAt(const void*) override { reached.push_back("at"); }
    void OnCommand6(void*) override { reached.push_back("6"); }

    std::vector<std::string> reached;
};

TEST(EffectCommandTest, BaseOperationsOfGroupsFrom0x80) {
    struct Case {
        std::uint32_t code;
        const char* reached;
    };
    const Case cases[] = {
        {effect_command::Make(0xFF, 0x80, 1), "reset"},
        {effect_command::Make(0xFF, 0x80, 2), "2"},
        {effect_command::Make(0xFF, 0x80, 3), "3"},
        {effect_command::Make(0xFF, 0x80, 4), "burst 2.500000"},
        {effect_command::Make(0xFF, 0x80, 5), "at"},
        {effect_command::Make(0xFF, 0x80, 6), "6"},
        {effect_command::Make(0xFF, 0x92, 2), "2"},
        {effect_command::Make(0xFF, 0x80, 7), ""},
        {effect_command::Make(0xFF, 0x7F, 1), ""},
    };
    float amount = 2.5f;
    for (const Case& c : cases) {
        // A new recorder per case keeps earlier entries out. A code that reaches nothing leaves
        // the list empty and is compared as the empty string.
        RecordingEffect effect;
        effect.Command(c.code, &amount, nullptr);
        const std::string got = effect.reached.empty() ? "" : effect.reached.front();
        EXPECT_EQ(got, c.reached) << std::hex << c.code;
    }
}

// The pointer decides, not what it points to: any holds 0 and still enables the effect.
TEST(EffectCommandTest, OperationZeroEnablesWithAnArgument) {
    RecordingEffect effect;
    int any = 0;
    effect.Command(effect_command::Make(0, 0x80, 0), nullptr, nullptr);
    EXPECT_FALSE(effect.IsEnabled());
    effect.Command(effect_command::Make(0, 0x80, 0), &any, nullptr);
    EXPECT_TRUE(effect.IsEnabled());
}

TEST(EffectCommandTest, ReadTakesMatrixAndTimingOrFails) {
    // 64 bytes of matrix, 12 of timing and 4 of flags make 80, so the stream of 79 bytes below is
    // one short and Read must return false.
    std::vector<std::uint8_t> bytes(80);
    const float timing[3] = {0.5f, 1.0f, -1.0f};
    const std::uint32_t flags = 3;
    std::memcpy(bytes.data() + 64, timing, sizeof(timing));
    std::memcpy(bytes.data() + 76, &flags, 4);
    RecordingEffect effect;
    CByteArrayInputStream whole;
    whole.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(effect.Read(&whole, nullptr));
    EXPECT_EQ(effect.time, 0.5f);
    EXPECT_EQ(effect.endTime, -1.0f);
    EXPECT_EQ(effect.flags, 3u);
    CByteArrayInputStream shortStream;
    shortStream.SetData(bytes.data(), 79);
    EXPECT_FALSE(effect.Read(&shortStream, nullptr));
}

// The getter has filled in kind and size before this runs. For whole numbers the low bytes of the
// 32-bit 7 are copied, so sizes 1, 2 and 4 give 7 on a little-endian machine; a size above 4 would
// read past it.
std::uint32_t ProvideSeven(S_EFFECT_PARAMETER* record, void* destination) {
    if (record->kind == S_EFFECT_PARAMETER::kFloat) {
        const float seven = 7.0f;
        std::memcpy(destination, &seven, 4);
    } else {
        const std::int32_t seven = 7;
        std::memcpy(destination, &seven, record->size);
    }
    return 0;
}

TEST(EffectParameterTest, StoredValuesConvertByTheirKind) {
    S_EFFECT_PARAMETER f = S_EFFECT_PARAMETER::Float(1, 0.5f);
    EXPECT_EQ(f.GetColorByte(), 128);  // 0.5 x 255 + 0.5 = 128
    EXPECT_EQ(f.GetInt(), 0);
    EXPECT_EQ(f.GetFloat(), 0.5f);
    f.number = 1.0f;
    EXPECT_EQ(f.GetColorByte(), 255);
    // 300.7 truncates to 300, whose low byte is 300 - 256 = 44. The raw form is the float's bit
    // pattern, without conversion.
    f.number = 300.7f;
    EXPECT_EQ(f.GetByte(), 300 & 0xFF);
    EXPECT_EQ(f.GetShort(), 300);
    EXPECT_EQ(f.GetRaw(), std::bit_cast<std::uint32_t>(300.7f));

    S_EFFECT_PARAMETER i{};
    i.kind = S_EFFECT_PARAMETER::kInt;
    i.word = 0x1234;
    EXPECT_EQ(i.GetInt(), 0x1234);
    EXPECT_EQ(i.GetFloat(), static_cast<float>(0x1234));
    EXPECT_EQ(i.GetByte(), 0x34);
    // An integer is not scaled by 255 as a float is: its colour byte is its low byte.
    EXPECT_EQ(i.GetColorByte(), 0x34);

    const S_VECTOR4 v = {1, 2, 3, 4};
    S_EFFECT_PARAMETER vec{};
    vec.kind = S_EFFECT_PARAMETER::kVector;
    vec.address = &v;
    S_VECTOR4 out{};
    vec.GetVector(&out);
    EXPECT_EQ(out.w, 4.0f);
}

// The getters overwrite size and kind in the same record before asking, so the checks after a call
// describe that call alone. A provided colour byte is taken as it comes: 7 stays 7.
TEST(EffectParameterTest, AProviderIsAskedInTheWantedSizeAndKind) {
    S_EFFECT_PARAMETER p{};
    p.provider = ProvideSeven;
    EXPECT_EQ(p.GetFloat(), 7.0f);
    EXPECT_EQ(p.size, 4);
    EXPECT_EQ(p.kind, S_EFFECT_PARAMETER::kFloat);
    EXPECT_EQ(p.GetShort(), 7);
    EXPECT_EQ(p.size, 2);
    EXPECT_EQ(p.kind, S_EFFECT_PARAMETER::kShort);
    EXPECT_EQ(p.GetColorByte(), 7);
    EXPECT_EQ(p.kind, S_EFFECT_PARAMETER::kByte);
}

}  // namespace
}  // namespace zuno
