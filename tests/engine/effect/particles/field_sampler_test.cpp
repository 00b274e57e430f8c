#include "engine/effect/particles/field_sampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_transform.h"
#include "tests/engine/effect/particles/particle_rig.h"
#include "tools/content/force_field_writer.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::ForceFieldWriter;
namespace fs = effect_format::sampler;
namespace slot = effect_format::slot;

// A point field at the origin, r 100, k 100^3: inside the radius it gives d itself.
const ForceFieldWriter kPoint = ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, 100, 1e6f});

template <class T>
void PutAt(Bytes& b, std::uint32_t at, const T& v) {
    std::memcpy(b.data() + at, &v, sizeof(v));
}

// A sampler of list kinds 4 to 6 and 10 to 12 with counts j, m, n; its fields follow it.
Bytes ListSampler(std::uint32_t kind, std::uint32_t j, std::uint32_t m,
                  const std::vector<ForceFieldWriter>& fields) {
    const auto n = static_cast<std::uint32_t>(fields.size());
    Bytes out(fs::kFields + 4 * n, 0);
    PutAt(out, fs::kKind, kind);
    PutAt(out, fs::kFirstCount, j);
    PutAt(out, fs::kBoundCount, m);
    PutAt(out, fs::kFieldCount, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.resize((out.size() + 15) & ~std::size_t{15});
        const auto at = static_cast<std::uint32_t>(out.size());
        const Bytes field = fields[i].Build().bytes;
        out.insert(out.end(), field.begin(), field.end());
        PutAt(out, fs::kFields + 4 * i, static_cast<std::int32_t>(at - (fs::kFields + 4 * i)));
    }
    return out;
}

Bytes Rotation90AboutZ() {
    Bytes m(64, 0);
    const float rows[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m.data(), rows, 64);
    return m;
}

class FieldSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Build(RigRecord());
        owner.Init();
        owner.current.m[3][0] = 10.0f;
        owner.inverse.m[3][0] = -10.0f;
        rig.SetSlot(slot::kFrameInverse, Identity());
    }
    void TearDown() override { ResetEffectExternalVectors(); }
    S_VECTOR4 Sample(const Bytes& sampler) {
        return reinterpret_cast<const S_FIELD_SAMPLER*>(sampler.data())
            ->Sample(rig.record, rig.particle.data());
    }
    void Place(const S_VECTOR4& simulated, const S_VECTOR4& world, const S_EFFECT_TRANSFORM* by) {
        rig.SetSlot(slot::kSimulatedPosition, simulated);
        rig.SetSlot(slot::kWorldPosition, world);
        rig.SetSlot(slot::kOwner, by);
    }

    ParticleRig rig;
    S_EFFECT_TRANSFORM owner{};
};

void Expect(const S_VECTOR4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

TEST_F(FieldSamplerTest, ExternalVectors) {
    ASSERT_TRUE(SetEffectExternalVectorValue(0, {0, -980, 0, 0}));
    Place({1, 2, 3, 1}, {40, 50, 60, 1}, nullptr);
    Expect(Sample(content::ExternalSampler(13, 0)), 0, -980, 0, 0);
    Place({0, 0, 0, 1}, {-4, 0, 9, 1}, nullptr);
    Expect(Sample(content::ExternalSampler(13, 0)), 0, -980, 0, 0);
    Expect(Sample(content::ExternalSampler(13, 1)), 0, 0, 0, 0);
    // Into the emitter's frame: a quarter turn about z takes -y to +x.
    Bytes inverse = Rotation90AboutZ();
    S_MATRIX44 m;
    std::memcpy(&m, inverse.data(), 64);
    rig.SetSlot(slot::kFrameInverse, m);
    Expect(Sample(content::ExternalSampler(15, 0)), 980, 0, 0, 0);
    // Into owner space without an owner: the identity.
    Expect(Sample(content::ExternalSampler(14, 0)), 0, -980, 0, 0);
    // A function entry sees the world position.
    ASSERT_TRUE(SetEffectExternalVector(
        2, [](S_VECTOR4* out, const S_VECTOR4* at, const void*) { *out = *at; }, nullptr));
    Expect(Sample(content::ExternalSampler(13, 2)), -4, 0, 9, 1);
    EXPECT_FALSE(SetEffectExternalVector(
        4, [](S_VECTOR4*, const S_VECTOR4*, const void*) {}, nullptr));
    EXPECT_FALSE(SetEffectExternalVectorValue(4, {}));
    // Kinds 17 to 20 add an embedded sampler's vector.
    Bytes sum = content::ExternalSampler(17, 0);
    sum.resize(fs::kEmbedded);
    const Bytes embedded = content::ExternalSampler(13, 2);
    sum.insert(sum.end(), embedded.begin(), embedded.end());
    rig.SetSlot(slot::kFrameInverse, Identity());
    Expect(Sample(sum), -4, -980, 9, 1);
}

TEST_F(FieldSamplerTest, FieldKinds) {
    const Bytes atP = content::FieldSampler(0, kPoint.Build());
    Place({0.5f, 0, 0, 1}, {0.25f, 0, 0, 1}, nullptr);
    Expect(Sample(atP), 0.5f, 0, 0, 0);
    Expect(Sample(content::FieldSampler(2, kPoint.Build())), 0.25f, 0, 0, 0);
    // Kinds that turn into owner space take the identity without an owner.
    Expect(Sample(content::FieldSampler(1, kPoint.Build())), 0.25f, 0, 0, 0);
    Expect(Sample(content::FieldSampler(9, kPoint.Build())), 0.25f, 0, 0, 0);
    // Kind 9: the field at W times the owner's inverse world matrix.
    Place({0, 0, 0, 1}, {10.5f, 0, 0, 1}, &owner);
    Expect(Sample(content::FieldSampler(9, kPoint.Build())), 0.5f, 0, 0, 0);
}

TEST_F(FieldSamplerTest, SumsBeforeAndAfterJ) {
    const ForceFieldWriter a = ForceFieldWriter(1).Params({1, 0, 0, 0});
    const ForceFieldWriter b = ForceFieldWriter(1).Params({0, 2, 0, 0});
    Place({0.5f, 0, 0, 1}, {0.25f, 0, 0, 1}, nullptr);
    // n = j: the first sum alone.
    Expect(Sample(ListSampler(4, 2, 0, {a, b})), 1, 2, 0, 0);
    Expect(Sample(ListSampler(4, 1, 0, {kPoint, kPoint})), 0.75f, 0, 0, 0);
    // Kind 5 turns the second sum into the emitter's frame.
    Bytes inverse = Rotation90AboutZ();
    S_MATRIX44 m;
    std::memcpy(&m, inverse.data(), 64);
    rig.SetSlot(slot::kFrameInverse, m);
    Expect(Sample(ListSampler(5, 1, 0, {a, b})), 1 - 2, 0, 0, 0);
    Expect(Sample(ListSampler(5, 0, 0, {})), 0, 0, 0, 0);
}

TEST_F(FieldSamplerTest, OwnerBindingFramesCompositesForTheSampleOnly) {
    const content::FieldItem framed = ForceFieldWriter(0).FrameAt(5, 0, 0).Child(kPoint).Build();
    const content::FieldItem bare = ForceFieldWriter(0).Child(kPoint).Build();
    Place({10.5f, 0, 0, 1}, {10.25f, 0, 0, 1}, &owner);
    // Kind 0 uses the composite's own frame; kind 7 the owner's at (10, 0, 0).
    const Bytes own = content::FieldSampler(0, bare);
    Expect(Sample(own), 10.5f, 0, 0, 0);
    Bytes bound = content::FieldSampler(7, bare);
    Expect(Sample(bound), 0.5f, 0, 0, 0);
    Expect(Sample(content::FieldSampler(8, bare)), 0.25f, 0, 0, 0);
    // The field's frame word is as the data holds it after the sample.
    std::int32_t reference;
    std::memcpy(&reference, bound.data() + fs::kField, 4);
    std::int32_t frameWord;
    std::memcpy(&frameWord, bound.data() + fs::kField + reference + effect_format::field::kFrame, 4);
    EXPECT_EQ(frameWord, 0);
    // Without an owner a bound composite is evaluated with no frame, its own included.
    Place({5.5f, 0, 0, 1}, {0, 0, 0, 1}, nullptr);
    Expect(Sample(content::FieldSampler(0, framed)), 0.5f, 0, 0, 0);
    Expect(Sample(content::FieldSampler(7, framed)), 5.5f, 0, 0, 0);
    // Kind 10: the first j at P, the rest bound.
    Place({10.5f, 0, 0, 1}, {0, 0, 0, 1}, &owner);
    const ForceFieldWriter bareWriter = ForceFieldWriter(0).Child(kPoint);
    Expect(Sample(ListSampler(10, 1, 2, {bareWriter, bareWriter})), 11, 0, 0, 0);
}

TEST_F(FieldSamplerTest, BindReachesTheEmbeddedSampler) {
    Bytes sum = content::ExternalSampler(18, 0);
    sum.resize(fs::kEmbedded);
    const Bytes embedded = content::ExternalSampler(13, 1);
    sum.insert(sum.end(), embedded.begin(), embedded.end());
    auto* sampler = reinterpret_cast<S_FIELD_SAMPLER*>(sum.data());
    sampler->Bind();
    EXPECT_EQ(sampler->row, 18u);
    EXPECT_EQ(reinterpret_cast<S_FIELD_SAMPLER*>(sum.data() + fs::kEmbedded)->row, 13u);
}

}  // namespace
}  // namespace zuno
