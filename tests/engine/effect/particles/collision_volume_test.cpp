/*
 * Checks the collision volume that a particle emitter carries: its sizes, the pose it stores and
 * gives back as a matrix, the body it asks a collision service for, and the kinds an effect image
 * may hold. Volumes start as bytes from the content writer and pass through Volume(), which copies
 * them into the struct and binds it before a test calls anything else. The collision service is
 * one shared pointer, so the test that installs a service takes it out again. The last two tests
 * go through a whole emitter record, one by spawning a particle and one by validating an image.
 */
#include "engine/effect/particles/collision_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/effect_image_validator.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "math/matrix_math.h"
#include "tests/engine/effect/particles/particle_rig.h"
#include "tools/content/particle_region_writer.h"

namespace zuno {
namespace {

using content::CollisionVolumeWriter;
using particle_test::Bytes;
namespace em = effect_format::emitter;

// Copies the writer's bytes into a typed struct instead of casting the buffer, so the result
// outlives the vector. The buffer must hold at least sizeof(S_COLLISION_VOLUME) bytes, and Bind
// has to run on the copy before the other methods are used.
S_COLLISION_VOLUME Volume(const Bytes& bytes) {
    S_COLLISION_VOLUME v;
    std::memcpy(&v, bytes.data(), sizeof(v));
    v.Bind();
    return v;
}

void ExpectMatrix(const S_MATRIX44& got, const S_MATRIX44& want, const char* name) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << name << " [" << r << "][" << c << "]";
}

TEST(CollisionVolumeTest, SizesByKind) {
    struct Case {
        const char* name;
        Bytes volume;
        int count;
        std::vector<float> sizes;  // indexes 0, 1, 2
    };
    // The first size of a box or an axial volume is twice the number written: half extents 1, 2, 3
    // give 2, 4, 6 and an axial radius 0.5 gives 1, while the axial length 3 comes back as it is.
    const Case cases[] = {
        {"box", CollisionVolumeWriter::Box(0, 0, 0, 1, 2, 3), 3, {2, 4, 6}},
        {"sphere", CollisionVolumeWriter::Sphere(0, 0, 0, 1.5f), 1, {1.5f, 1.5f, 1.5f}},
        {"axial 2", CollisionVolumeWriter::Axial(2, 0, 0, 0, 0, 1, 0, 0.5f, 3), 2, {1, 3, 0}},
        {"axial 3", CollisionVolumeWriter::Axial(3, 0, 0, 0, 0, 1, 0, 2, 5), 2, {4, 5, 0}},
        {"none", CollisionVolumeWriter::None(7), 1, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        const S_COLLISION_VOLUME v = Volume(c.volume);
        EXPECT_EQ(v.GetSizeCount(), c.count) << c.name;
        // All three indexes are read even when the count is smaller: a sphere repeats its radius,
        // an axial volume gives 0 at index 2.
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.GetSize(i), c.sizes[i]) << c.name << " " << i;
    }
}

TEST(CollisionVolumeTest, PoseRoundTripsAndAxialMatrices) {
    // A turn about (1, 1, 1) by 120 degrees permutes the axes: x to y, y to z, z to x.
    S_MATRIX44 m{};
    m.m[0][1] = 1.0f;
    m.m[1][2] = 1.0f;
    m.m[2][0] = 1.0f;
    // Row 3 holds the translation, since points are row vectors here.
    m.m[3][0] = 1.0f;
    m.m[3][1] = 2.0f;
    m.m[3][2] = 3.0f;
    m.m[3][3] = 1.0f;
    S_MATRIX44 got;
    S_COLLISION_VOLUME box = Volume(CollisionVolumeWriter::Box(0, 0, 0, 1, 1, 1));
    box.SetPose(m);
    box.GetMatrix(&got);
    ExpectMatrix(got, m, "box");

    // A sphere keeps no rotation, so the same pose comes back as an identity with the translation
    // (1, 2, 3).
    S_COLLISION_VOLUME sphere = Volume(CollisionVolumeWriter::Sphere(0, 0, 0, 1));
    sphere.SetPose(m);
    sphere.GetMatrix(&got);
    S_MATRIX44 moved{};
    for (int i = 0; i < 4; ++i) moved.m[i][i] = 1.0f;
    moved.m[3][0] = 1.0f;
    moved.m[3][1] = 2.0f;
    moved.m[3][2] = 3.0f;
    ExpectMatrix(got, moved, "sphere: translation only");

    // The axial pose keeps where +y goes: the axis becomes (0, 0, 1) under m.
    S_COLLISION_VOLUME axial = Volume(CollisionVolumeWriter::Axial(2, 0, 0, 0, 0, 1, 0, 1, 1));
    axial.SetPose(m);
    // Row 1 of m is where +y goes, (0, 0, 1); it is stored as a direction, hence w stays 0 and the
    // translation does not leak in.
    EXPECT_NEAR(axial.rows[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(axial.rows[0].w, 0.0f, 1e-6f);
    axial.GetMatrix(&got);
    EXPECT_NEAR(got.m[1][2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(got.m[3][2], 3.0f);

    // Opposite to +y: a half turn about an axis orthogonal to y.
    const S_COLLISION_VOLUME down = Volume(CollisionVolumeWriter::Axial(3, 0, 5, 0, 0, -1, 0, 1, 1));
    down.GetMatrix(&got);
    EXPECT_NEAR(got.m[1][1], -1.0f, 1e-5f);
    // The trace of a rotation is 1 + 2 cos(angle), so -1 means exactly a half turn, whichever
    // orthogonal axis was picked.
    EXPECT_NEAR(got.m[0][0] + got.m[1][1] + got.m[2][2], -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(got.m[3][1], 5.0f);

    // The none kind ignores the pose: it still gives an identity and keeps its size of 2.
    S_COLLISION_VOLUME none = Volume(CollisionVolumeWriter::None(2));
    none.SetPose(m);
    none.GetMatrix(&got);
    ExpectMatrix(got, particle_test::Identity(), "none");
    EXPECT_FLOAT_EQ(none.GetSize(0), 2.0f);
}

// Gives each create call its own return value, so the handle a volume returns tells which method
// it chose. Note also keeps the first float of the block it was handed.
class RecordingService : public EffectCollisionService {
public:
    std::uint32_t CreateBoxBody(const std::uint8_t* block) override { return Note(1, block); }
    std::uint32_t CreateSphereBody(const std::uint8_t* block) override { return Note(2, block); }
    std::uint32_t CreateAxialBody2(const std::uint8_t* block) override { return Note(3, block); }
    std::uint32_t CreateAxialBody3(const std::uint8_t* block) override { return Note(4, block); }
    void ReleaseBody(std::uint32_t) override {}
    void BindBody(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*) override {}
    void MoveBody(std::uint32_t, const S_VECTOR4&) override {}
    void MoveRotateBody(std::uint32_t, const S_VECTOR4&, const S_VECTOR4&) override {}

    std::uint32_t Note(std::uint32_t operation, const std::uint8_t* block) {
        std::memcpy(&x, block, 4);
        return operation;
    }
    float x = 0.0f;
};

TEST(CollisionVolumeTest, BodiesComeOnlyFromAnInstalledService) {
    const S_COLLISION_VOLUME box = Volume(CollisionVolumeWriter::Box(4, 0, 0, 1, 1, 1));
    EXPECT_EQ(GetEffectCollisionService(), nullptr);
    EXPECT_EQ(box.CreateBody(), 0u);
    RecordingService service;
    // The service is a local object, so it must be uninstalled before the test ends or the shared
    // pointer would dangle.
    SetEffectCollisionService(&service);
    // A braced list is evaluated left to right, which makes the second axial volume the last one
    // to reach Note; the none kind yields the empty handle 0.
    const std::uint32_t handles[] = {
        box.CreateBody(), Volume(CollisionVolumeWriter::Sphere(0, 0, 0, 1)).CreateBody(),
        Volume(CollisionVolumeWriter::Axial(2, 0, 0, 0, 0, 1, 0, 1, 1)).CreateBody(),
        Volume(CollisionVolumeWriter::Axial(3, 0, 0, 0, 0, 1, 0, 1, 1)).CreateBody(),
        Volume(CollisionVolumeWriter::None(1)).CreateBody()};
    SetEffectCollisionService(nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(std::begin(handles), std::end(handles)),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(service.x, 0.0f);  // the last block handed over, the axial one at the origin
}

TEST(CollisionVolumeTest, SpawnWithTheNoneKindLeavesTheHandleEmpty) {
    particle_test::ParticleRig rig;
    constexpr std::int32_t kHandle = 748;
    rig.Build(particle_test::RigRecord()
                  .Slot(43, -1)
                  .Slot(effect_format::slot::kCollisionBody, kHandle)
                  .Spawn(content::SpawnProgramWriter().CollisionBody())
                  .CollisionVolume(CollisionVolumeWriter::None(1)));
    EmitterTypeTable::Row(0).start(rig.record);
    EXPECT_EQ(EmitterTypeTable::RowOf(rig.record).collisionVolumeKind(rig.record), 4);
    int world = 0;
    // The address of a local int serves as the collision world; it is copied bytewise because the
    // record is raw storage.
    void* pointer = &world;
    std::memcpy(rig.record + em::kCollisionWorld, &pointer, sizeof(pointer));
    // A stale 77 goes in first, so that the 0 read afterwards must have been written by the spawn.
    rig.SetAt(kHandle, std::uint32_t{77});
    rig.Spawn();
    EXPECT_EQ(rig.At<std::uint32_t>(kHandle), 0u);
}

TEST(CollisionVolumeTest, ValidatorRefusesKindsPastNone) {
    for (const std::uint32_t kind : {4u, 5u}) {
        Bytes tpl(128, 0);
        // The template begins with its own size in bytes, and 128 fits in the first byte.
        tpl[0] = 128;
        const Bytes item = content::EmitterRecordWriter()
                               .Template(tpl)
                               .CollisionVolume(CollisionVolumeWriter::OfKind(kind))
                               .Build();
        const Bytes image = content::EffectImageBuilder().Record(0, item).Build();
        S_EFFECT_IMAGE_CHECK check;
        // Kind 4 is the last one accepted and 5 the first one refused, so the expected result is
        // the comparison itself.
        EXPECT_EQ(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check),
                  kind == 4)
            << kind;
    }
}

}  // namespace
}  // namespace zuno
