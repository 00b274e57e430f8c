// The skinned sheet: its substep timing, what moves and what does not (the base-only step, points outside
// every range, driven points under the constraints, blend weights), its point frames and bone write-back,
// bad records, and the sample sheet under a turning base bone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/model_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "tests/engine/scene/cloth_fixture.h"

namespace {

namespace mf = zuno::model_format;
using content::FloatWord;
using zuno::CSkinnedClothObject;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

// One frame at 60 Hz, which is also the length of one substep at a rate of 60, so time handed over
// in this unit comes out even.
constexpr float kStep = 1.0f / 60.0f;
// Point i of the six-point sheet has bone 16 + i, so the point bones are 16 to 21. The bone table
// in the write-back test and the size of the fake skeleton both rest on this number.
constexpr std::uint32_t kFirstPointBone = 16;

bool Finite(const S_VECTOR4& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

// Vectors are rows here and translation sits in row 3, so the product applies a first and b
// second. The result must start at zero because the loop adds into it.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// The largest departure of the upper 3x3 from orthonormal rows.
float RigidError(const S_MATRIX44& m) {
    float worst = 0.0f;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            // Row a against row b: 1 is expected on the diagonal and 0 elsewhere. A row stretched
            // to length 2 gives a dot of 4 and so an error of 3, while two rows leaning towards
            // each other show up off the diagonal. Translation is not looked at.
            const float dot = m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0f : 0.0f)));
        }
    }
    return worst;
}

// Holds the cloth objects and models that a test makes through Create and Kept, and releases them
// itself, so a test body must not release them again. The fake skeleton is shared by the cloths of
// one test, which lets several of them be stepped side by side under the same bone motion.
class SkinnedClothTest : public CClothTest {
protected:
    void SetUp() override {
        CClothTest::SetUp();
        // 22 matrices: bones 0 to 15, of which the sheet's base bone 0 is the one moved here, and
        // then the six point bones 16 to 21. Those that no test places stay at identity.
        bones.world.resize(kFirstPointBone + 6, CFakeBones::kIdentity);
        bones.bind.resize(kFirstPointBone + 6, CFakeBones::kIdentity);
        PlaceSheet(CFakeBones::kIdentity);
    }

    void TearDown() override {
        // Objects go before models, because each object was created over a record that lives
        // inside its model. The live count is checked between the two, when no cloth may be left
        // in the set.
        for (CSkinnedClothObject* cloth : objects) cloth->Release();
        EXPECT_EQ(set.liveObjectCount, 0u);
        for (zuno::CModelData* model : models) model->Release();
        CClothTest::TearDown();
    }

    // The model of the sample sheet with these records in place of its own.
    zuno::CModelData* LoadWithSheets(const std::vector<content::SModelClothRecord>& records) {
        content::SModelFile file = content::SampleClothModelFile();
        // The skinned sheet's chunk is the last one of the sample file, so replacing the back
        // element swaps the sheets and leaves the meshes and bones alone. A chunk appended after
        // it in the sample would break this.
        file.chunks.back() = content::WriteSkinnedChunk(records);
        return Kept(content::WriteModel(file));
    }

    // A model released after the objects.
    zuno::CModelData* Kept(const std::vector<std::uint8_t>& bytes) {
        zuno::CModelData* model = Load(bytes);
        // A failed load is returned as null but not remembered, so TearDown has no null to
        // release. The caller decides whether null is an error.
        if (model != nullptr) models.push_back(model);
        return model;
    }

    // Makes an object from the index-th skinned record of the model and registers it with the set.
    // A refused record gives null and leaves the list and the set as they were.
    CSkinnedClothObject* Create(zuno::CModelData* model, std::uint32_t index = 0) {
        CSkinnedClothObject* cloth =
            CSkinnedClothObject::Create(&set, &(*model->skinnedCloths)[index], model, &bones, nullptr);
        if (cloth != nullptr) {
            objects.push_back(cloth);
            // The pointer is taken again after each push_back, since a growing vector may move its
            // storage and the set would be left with the old address.
            set.skinned = objects.data();
            set.skinnedCount = static_cast<std::uint32_t>(objects.size());
        }
        return cloth;
    }

    // Bone 0 at base; the sheet's point bones follow it rigidly at their rest places.
    void PlaceSheet(const S_MATRIX44& base) {
        bones.world[0] = base;
        const content::SSkinnedClothGrid sheet;
        for (std::uint32_t i = 0; i < 6; ++i) {
            S_MATRIX44 local = CFakeBones::kIdentity;
            // Two columns and three rows: i % 2 picks the column and i / 2 the row. Point 3
            // therefore lies one spacing to the right of the origin and one spacing below it, and
            // points 0 and 1 form the top row that the tests treat as driven.
            local.m[3][0] = sheet.origin[0] + static_cast<float>(i % 2) * sheet.spacing;
            local.m[3][1] = sheet.origin[1] - static_cast<float>(i / 2) * sheet.spacing;
            // The rest place is applied first and the base second, so turning or moving bone 0
            // carries the point bones along without changing their places relative to it.
            bones.world[kFirstPointBone + i] = Multiply(local, base);
        }
    }

    static S_MATRIX44 TurnAboutY(float angle, float x, float y, float z) {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // With row vectors, row 0 is where the x axis goes: a quarter turn gives (0, 0, -1). The
        // offset in row 3 is added after the turn.
        return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, y, z, 1}}};
    }

    using SWords = std::vector<std::pair<int, std::uint32_t>>;

    static content::SModelClothRecord Record(const SWords& words,
                                             content::SSkinnedClothGrid grid = {}) {
        content::SModelClothRecord record = content::SkinnedClothRecord(grid);
        // The words are written over the grid's defaults by header index. The header holds raw
        // 32-bit words, so a float has to come in through FloatWord, which keeps its bit pattern,
        // and not as a converted integer.
        for (const auto& [w, value] : words) record.header[w] = value;
        return record;
    }

    // No settling, drag, damping or constraint pass: a step is pure integration.
    static SWords Plain() { return {{13, 0}, {14, 0}, {15, 0}, {27, 0}, {31, 0}}; }

    // The set points straight into this vector's storage, so outside Create it must not be changed
    // while the set is in use.
    std::vector<CSkinnedClothObject*> objects;
    std::vector<zuno::CModelData*> models;
};

TEST_F(SkinnedClothTest, AtMostOneSubstepPerStepWithTheRemainderCarried) {
    // The remainders follow from the sums. Three steps of 2/60 s bring 6/60 and three substeps use
    // 3/60, so 3/60 is left. Four steps of 1/120 s bring 2/60, and the two substeps at the first
    // and third step use it up. A rate of 0 runs no substep and must not pile up time either.
    const struct {
        float rate;
        float dt;
        std::vector<int> substeps;  // per step
        float remainder;            // after the steps
    } cases[] = {{60.0f, 1.0f / 60.0f, {1, 1, 1, 1}, 0.0f},
                 {60.0f, 1.0f / 120.0f, {1, 0, 1, 0}, 0.0f},
                 {60.0f, 1.0f / 30.0f, {1, 1, 1}, 3.0f / 60.0f},
                 {0.0f, 1.0f / 60.0f, {0, 0, 0}, 0.0f}};
    for (const auto& c : cases) {
        zuno::CModelData* model = LoadWithSheets({Record({{26, FloatWord(c.rate)}})});
        CSkinnedClothObject* cloth = Create(model);
        ASSERT_NE(cloth, nullptr);
        cloth->Step(c.dt, nullptr);  // the rebuild
        // The rebuild may leave time over. Setting it to zero gives each case the same start,
        // without which the 1, 0, 1, 0 pattern could be shifted by a step.
        cloth->timeRemainder = 0.0f;
        for (std::size_t f = 0; f < c.substeps.size(); ++f) {
            const float before = cloth->simulationTime;
            cloth->Step(c.dt, nullptr);
            // Multiplying the gained time by 60 turns it into a count of substeps, because at a
            // rate of 60 each one adds 1/60 s. The rate of 0 expects no gain, so the same factor
            // serves there.
            EXPECT_NEAR((cloth->simulationTime - before) * 60.0f, static_cast<float>(c.substeps[f]), 1e-3f)
                << c.rate << " " << c.dt << " step " << f;
        }
        EXPECT_NEAR(cloth->timeRemainder, c.remainder, 1e-5f) << c.rate << " " << c.dt;
    }
}

TEST_F(SkinnedClothTest, AZeroStepMovesOnlyTheBaseFrame) {
    zuno::CModelData* model = LoadWithSheets({Record({})});
    CSkinnedClothObject* cloth = Create(model);
    // Several steps first, so that the free points are past the rebuild and under way when the
    // zero step comes. Motion carried over by mistake would then change their positions.
    for (int f = 0; f < 5; ++f) cloth->Step(kStep, nullptr);
    const std::vector<S_VECTOR4> before(cloth->current, cloth->current + 6);
    PlaceSheet(TurnAboutY(0.5f, 30.0f, 0.0f, 0.0f));
    cloth->Step(0.0f, nullptr);
    // The comparison is bitwise over the six points, driven ones included: no time passes, so not
    // even a rounding difference is allowed. The base matrix is taken over all the same, with its
    // x offset of 30.
    EXPECT_EQ(std::memcmp(before.data(), cloth->current, sizeof(S_VECTOR4) * 6), 0);
    EXPECT_FLOAT_EQ(cloth->baseMatrix.m[3][0], 30.0f);
}

TEST_F(SkinnedClothTest, OnlyPointsInsideARangeAreIntegrated) {
    // The middle row alone; and a record without ranges, whose default length 4 covers points 0 to 3.
    content::SSkinnedClothGrid middle;
    // Both ends of a range are included, so {2, 3} is the whole middle row and leaves out the
    // driven row and the bottom one.
    middle.ranges = {{2, 3}};
    content::SModelClothRecord fallback = Record(Plain());
    // Word 7 set to 0 together with an emptied array 7 makes a record without ranges, and word 2
    // then gives the number of points covered from the start: 4 means points 0 to 3.
    fallback.header[2] = 4;
    fallback.header[7] = 0;
    fallback.arrays[7].clear();
    zuno::CModelData* model = LoadWithSheets({Record(Plain(), middle), fallback});
    const struct {
        const char* what;
        std::uint32_t index;
        bool falls[6];
    } cases[] = {{"middle row", 0, {false, false, true, true, false, false}},
                 {"default range", 1, {true, true, true, true, false, false}}};
    for (const auto& c : cases) {
        CSkinnedClothObject* cloth = Create(model, c.index);
        ASSERT_NE(cloth, nullptr) << c.what;
        cloth->Step(kStep, nullptr);
        const std::vector<S_VECTOR4> before(cloth->current, cloth->current + 6);
        cloth->Step(kStep, nullptr);
        for (std::uint32_t i = 2; i < 6; ++i) {
            // From rest, one step of plain integration moves a point by g times dt squared: 980 /
            // 3600, about 0.272. Plain() turns off what would alter this figure. The loop starts
            // at 2 because points 0 and 1 are placed by their bones.
            const float fall = c.falls[i] ? 980.0f * kStep * kStep : 0.0f;
            EXPECT_NEAR(before[i].y - cloth->current[i].y, fall, 1e-4f) << c.what << " " << i;
        }
        // Driven points sit on their skin whether they are integrated or not.
        EXPECT_NEAR(cloth->current[0].x, -5.0f, 1e-4f) << c.what;
        EXPECT_NEAR(cloth->current[1].x, 5.0f, 1e-4f) << c.what;
    }
}

TEST_F(SkinnedClothTest, ConstraintsNeverMoveDrivenPoints) {
    content::SSkinnedClothGrid all;
    // The range takes in the driven points too. If they stay put under the solver, it is because
    // they are driven and not because a range leaves them out.
    all.ranges = {{0, 5}};
    zuno::CModelData* model = LoadWithSheets({Record({}, all)});
    CSkinnedClothObject* cloth = Create(model);
    cloth->Step(kStep, nullptr);
    // Squash the sheet: every link is now far from its rest length.
    for (std::uint32_t i = 0; i < 6; ++i) {
        // A link of 10 units shrinks to 3 along both axes, and the shift by 4 moves the driven
        // points off their skin as well. Links that short give the solver something to correct at
        // each free point.
        cloth->current[i].x *= 0.3f;
        cloth->current[i].y = cloth->current[i].y * 0.3f + 4.0f;
    }
    const std::vector<S_VECTOR4> before(cloth->current, cloth->current + 6);
    // The solver is called directly. A full Step would skin the driven points again and so hide
    // whether the constraints had moved them.
    cloth->SolveConstraints();
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&before[i], &cloth->current[i], sizeof(S_VECTOR4)), 0) << i;
    for (std::uint32_t i = 2; i < 6; ++i) EXPECT_NE(std::memcmp(&before[i], &cloth->current[i], sizeof(S_VECTOR4)), 0) << i;
}

TEST_F(SkinnedClothTest, DrivenPointsBendTheirColumnsToRestOnlyWhenAsked) {
    // Only the vertical links act; point 2 is turned about point 0 at its rest distance.
    const SWords vertical = {{16, 0}, {18, 0}, {21, 0}, {24, 0}};
    SWords unbent = vertical;
    // Differs from the first record in word 31 alone, whose upper half is set to 4. That value
    // keeps the column from being bent back.
    unbent.push_back({31, 4u << 16});
    zuno::CModelData* model = LoadWithSheets({Record(vertical), Record(unbent)});
    const struct {
        const char* what;
        std::uint32_t index;
        float x;  // of point 2 afterwards
    } cases[] = {{"bend to rest", 0, -5.0f}, {"no bend", 1, 3.0f}};
    for (const auto& c : cases) {
        CSkinnedClothObject* cloth = Create(model, c.index);
        cloth->Step(kStep, nullptr);
        // The offset from point 0 is (8, -6), which has length 10, the rest length of the link.
        // The length constraint is thus already met, and any movement of point 2 comes from the
        // bending: straight below point 0 at x = -5 with it, unchanged at x = 3 without it.
        cloth->current[2] = {3.0f, -6.0f, 0.0f, 1.0f};  // 10 from point 0 at (-5, 0, 0)
        cloth->SolveConstraints();
        EXPECT_NEAR(cloth->current[2].x, c.x, 1e-4f) << c.what;
    }
}

TEST_F(SkinnedClothTest, BlendWeightsMixTheNewPositionWithThePrevious) {
    content::SSkinnedClothGrid still;
    // One weight per point. With 0 a free point keeps its previous position whatever the solver
    // finds, and with 1 it takes the new one in full.
    still.blendWeights.assign(6, 0.0f);
    content::SSkinnedClothGrid full;
    full.blendWeights.assign(6, 1.0f);
    zuno::CModelData* model = LoadWithSheets({Record({}, still), Record({}, full), Record({})});
    CSkinnedClothObject* stillCloth = Create(model, 0);
    CSkinnedClothObject* fullCloth = Create(model, 1);
    CSkinnedClothObject* plain = Create(model, 2);
    ASSERT_NE(stillCloth->blendWeights, nullptr);
    stillCloth->Step(kStep, nullptr);
    const std::vector<S_VECTOR4> rebuilt(stillCloth->current, stillCloth->current + 6);
    for (int f = 0; f < 30; ++f) {
        // By the last frame the base has turned 0.58 radians and moved 58 units, so a weight of 0
        // that let even a little motion through would show.
        PlaceSheet(TurnAboutY(0.02f * f, 2.0f * f, 0.0f, 0.0f));
        stillCloth->Step(kStep, nullptr);
        fullCloth->Step(kStep, nullptr);
        plain->Step(kStep, nullptr);
    }
    for (std::uint32_t i = 2; i < 6; ++i) {
        EXPECT_EQ(std::memcmp(&rebuilt[i], &stillCloth->current[i], sizeof(S_VECTOR4)), 0) << i;
        // Full weights must match a record without weights bit for bit, so mixing with a weight of
        // 1 may not add rounding of its own.
        EXPECT_EQ(std::memcmp(&plain->current[i], &fullCloth->current[i], sizeof(S_VECTOR4)), 0) << i;
    }
}

TEST_F(SkinnedClothTest, PointFramesAreWrittenIntoTheirBones) {
    zuno::CModelData* model = LoadWithSheets({Record({})});
    CSkinnedClothObject* cloth = Create(model);
    const S_MATRIX44 base = TurnAboutY(0.3f, 10.0f, 20.0f, 0.0f);
    PlaceSheet(base);
    for (int f = 0; f < 10; ++f) cloth->Step(kStep, nullptr);
    // A pose over the model's first bone set: bones 0 to 2, then the point bones.
    std::vector<S_MATRIX44> matrices(9, CFakeBones::kIdentity);
    // Maps a global bone to its matrix in the pose, with -1 for a bone this set does not hold.
    // Bones 16 to 21 land in slots 3 to 8, which is why the pose has nine matrices.
    const std::vector<std::int16_t> table = {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             3, 4, 5, 6,  7,  8};
    zuno::S_CLOTH_POSE pose{};
    pose.matrices[0] = matrices.data();
    pose.boneTables[0] = table.data();
    pose.boneCounts[0] = static_cast<std::int32_t>(table.size());
    cloth->WriteBones(pose);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const S_MATRIX44& frame = cloth->pointFrames[i];
        EXPECT_LT(RigidError(frame), 1e-4f) << i;
        // The frame's translation is the point itself, copied and not computed, hence the exact
        // comparison.
        EXPECT_EQ(frame.m[3][0], cloth->current[i].x) << i;
        EXPECT_EQ(frame.m[3][1], cloth->current[i].y) << i;
        // The first row runs down the column, into the sheet's plane.
        EXPECT_LT(frame.m[0][1], -0.9f) << i;
        // Point frames are kept in the space of the base bone, so the written bone is the frame
        // followed by the base. Bones 16 to 21 sit at slot 3 + i through the table above.
        const S_MATRIX44 expected = Multiply(frame, base);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(matrices[3 + i].m[r][c], expected.m[r][c], 1e-4f) << i;
    }
    EXPECT_EQ(std::memcmp(&matrices[0], &CFakeBones::kIdentity, sizeof(S_MATRIX44)), 0) << "bone 0 is no point's";
}

TEST_F(SkinnedClothTest, PointInfluencesReuseEarlierSkinnedPoints) {
    // Point 1 halfway between bone 16 and point 0's skinned place.
    content::SModelClothRecord record = Record({});
    // The sign of a weight tells what its index means: positive for a bone, negative for a point
    // that was skinned before. Point 1 is thus half bone 17 and half point 0.
    const float weights[4] = {0.5f, -0.5f, 0.0f, 0.0f};
    const std::uint32_t influences[4] = {kFirstPointBone + 1, 0, 0, 0};
    std::uint8_t* second = record.arrays[4].data() + mf::kClothSkinRecordBytes;
    const std::uint32_t count = 2;
    // Within a skin record the point index is at byte 0, the number of influences at 4, the four
    // indices at 8 and the four weights at 24.
    std::memcpy(second + 4, &count, 4);
    std::memcpy(second + 8, influences, 16);
    std::memcpy(second + 24, weights, 16);
    zuno::CModelData* model = LoadWithSheets({record});
    CSkinnedClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    bones.Place(kFirstPointBone, -8.0f, 2.0f, 0.0f);
    bones.Place(kFirstPointBone + 1, 8.0f, 0.0f, 0.0f);
    std::vector<S_VECTOR4> positions(6);
    std::vector<S_VECTOR4> directions(6);
    cloth->SkinDrivenPoints(positions.data(), directions.data(), nullptr);
    EXPECT_FLOAT_EQ(positions[0].x, -8.0f);
    // Half of bone 17's x of 8 and half of point 0's -8 make 0, and for y half of 0 and half of 2
    // make 1. The two halves also bring w back to 1, which shows that the negative weight counts
    // by its size.
    EXPECT_FLOAT_EQ(positions[1].x, 0.0f);
    EXPECT_FLOAT_EQ(positions[1].y, 1.0f);
    EXPECT_EQ(positions[1].w, 1.0f);
    EXPECT_FLOAT_EQ(directions[1].z, 1.0f) << "the bones' z axes, normalised";
}

TEST_F(SkinnedClothTest, RecordsOutsideTheirDataAreRefused) {
    content::SSkinnedClothGrid blended;
    blended.blendWeights.assign(6, 0.5f);
    const struct {
        const char* what;
        void (*change)(content::SModelClothRecord&);
        content::SSkinnedClothGrid grid;
    } cases[] = {
        {"no left or right neighbour", [](content::SModelClothRecord& r) {
             // Point 2 is in the first column of a sheet two points wide, so it has a neighbour on
             // one side. Taking that one away leaves it none across the sheet.
             const std::uint32_t none = 0xFFFFFFFF;
             std::memcpy(r.arrays[1].data() + 2 * mf::kSkinnedNeighbourBytes + 4, &none, 4);
         }, {}},
        {"a neighbour past the points", [](content::SModelClothRecord& r) {
             const std::uint32_t far = 6;
             std::memcpy(r.arrays[1].data() + 2 * mf::kSkinnedNeighbourBytes + 12, &far, 4);
         }, {}},
        {"a zero down difference", [](content::SModelClothRecord& r) {
             // Array 0 holds one 16-byte vector per point. Copying point 2 over point 4, the point
             // below it, makes the difference down the column zero, and no direction can be drawn
             // from that.
             std::memcpy(r.arrays[0].data() + 16 * 4, r.arrays[0].data() + 16 * 2, 16);
         }, {}},
        {"an influence naming a later point", [](content::SModelClothRecord& r) {
             // The first influence of point 0 is turned from a bone into a point by its weight of
             // 0. Naming point 1 is then refused, because points are skinned in order and point 1
             // has no place yet.
             const float none = 0.0f;
             const std::uint32_t later = 1;
             std::memcpy(r.arrays[4].data() + 8, &later, 4);
             std::memcpy(r.arrays[4].data() + 24, &none, 4);
         }, {}},
        {"an influence count above four", [](content::SModelClothRecord& r) {
             const std::uint32_t five = 5;
             std::memcpy(r.arrays[4].data() + 4, &five, 4);
         }, {}},
        {"a skin bone the skeleton lacks", [](content::SModelClothRecord& r) {
             const std::uint32_t missing = 9;
             std::memcpy(r.arrays[4].data() + 8, &missing, 4);
         }, {}},
        {"a skinned point past the points", [](content::SModelClothRecord& r) {
             const std::uint32_t far = 6;
             std::memcpy(r.arrays[4].data(), &far, 4);
         }, {}},
        {"a blend tag past the data block", [](content::SModelClothRecord& r) {
             const std::uint32_t offset = 4;
             std::memcpy(r.arrays[5].data() + 4, &offset, 4);
         }, blended},
        {"a range with first > last", [](content::SModelClothRecord& r) {
             const std::uint32_t pair[2] = {4, 3};
             std::memcpy(r.arrays[7].data(), pair, 8);
         }, {}},
        {"a range past the points", [](content::SModelClothRecord& r) {
             // The last index is included in a range, so 6 is one past the six points while 5
             // would still be accepted.
             const std::uint32_t pair[2] = {2, 6};
             std::memcpy(r.arrays[7].data(), pair, 8);
         }, {}},
        {"a collision group the model lacks", [](content::SModelClothRecord& r) {
             r.header[3] = 1;
             r.arrays[3] = {5, 0, 0, 0};
         }, {}},
    };
    for (const auto& c : cases) {
        content::SModelClothRecord record = content::SkinnedClothRecord(c.grid);
        c.change(record);
        zuno::CModelData* model = LoadWithSheets({record});
        ASSERT_NE(model, nullptr) << c.what;
        // Read after the model is loaded, since loading allocates. The model itself loads with the
        // damaged record; the refusal comes from Create, and an unchanged count means the record
        // was checked before any memory was taken.
        const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
        EXPECT_EQ(CSkinnedClothObject::Create(&set, &(*model->skinnedCloths)[0], model, &bones, nullptr), nullptr)
            << c.what;
        EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made) << c.what;
    }
}

TEST_F(SkinnedClothTest, CollidersKeepThePointsOutOfTheirShapes) {
    // Five rows reach through the sample's sphere (radius 8 at 30 below bone 0).
    content::SSkinnedClothGrid sheet;
    // Ten points hang down to about 40 below the base. The fourth row, near y = -30 and x = -5 or
    // 5, starts some 5 units from the sphere's centre and so inside its radius of 8.
    sheet.rows = 5;
    sheet.collisionGroups = {0};
    zuno::CModelData* model = LoadWithSheets({Record({}, sheet)});
    CSkinnedClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->colliderCount, 2u);
    cloth->Step(kStep, nullptr);
    const std::uint8_t* cursor = arena.cursor;
    for (int f = 0; f < 60; ++f) {
        PlaceSheet(TurnAboutY(0.0f, 3.0f * std::sin(0.2f * f), 0.0f, 0.0f));
        cloth->Step(kStep, nullptr);
        // What a step takes from the arena it must give back, or a long run would use the arena
        // up.
        ASSERT_EQ(arena.cursor, cursor) << f;
        for (std::uint32_t i = 2; i < 10; ++i) {
            const S_VECTOR4& p = cloth->current[i];
            ASSERT_TRUE(Finite(p)) << f << " " << i;
            // Positions are relative to bone 0, and the sphere rides on that bone, so its centre
            // stays at (0, -30, 0) while the base sways by 3 units. The 0.1 below the radius
            // allows for a small overlap after the solve.
            EXPECT_GT(std::hypot(p.x, p.y + 30.0f, p.z), 7.9f) << f << " " << i;
        }
    }
}

TEST_F(SkinnedClothTest, SettlingWithoutAStepEndsAndStaysFinite) {
    // Word 27 asks for one second of settling and word 28 gives its step, here 0 and then -0.5. A
    // loop that counted time down by such a step would not finish. The second record also has a
    // rate of 0, where a substep length of 1 / rate would not be finite.
    zuno::CModelData* model =
        LoadWithSheets({Record({{27, FloatWord(1.0f)}, {28, FloatWord(0.0f)}}),
                        Record({{27, FloatWord(1.0f)}, {28, FloatWord(-0.5f)}, {26, FloatWord(0.0f)}})});
    for (std::uint32_t k = 0; k < 2; ++k) {
        CSkinnedClothObject* cloth = Create(model, k);
        for (int f = 0; f < 3; ++f) cloth->Step(kStep, nullptr);
        for (std::uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(Finite(cloth->current[i])) << k << " " << i;
        EXPECT_TRUE(std::isfinite(cloth->timeRemainder)) << k;
    }
}

// The sample sheet: its base bone turns through 90 degrees in 10 frames and back. The driven points stay on
// their bones, the free ones trail and hang again, nothing allocates, the arena ends every step where it
// began, and the written bones stay rigid.
TEST_F(SkinnedClothTest, SampleSheetFollowsATurnAndHangsAgain) {
    zuno::CModelData* model = Kept(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->skinnedCloths, nullptr);
    CSkinnedClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->colliderCount, 0u);
    EXPECT_EQ(cloth->excludedBoneSets, 0u);
    EXPECT_EQ(set.liveObjectCount, 1u);
    cloth->Step(kStep, nullptr);
    // The cursor and the allocation count are read after the first step, so the rebuild is not
    // charged to the frames that follow.
    const std::uint8_t* cursor = arena.cursor;
    const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
    float trail = 0.0f;
    for (int f = 1; f <= 140; ++f) {
        // Rises from 0.1 at frame 1 to 1 at frame 10, falls back to 0 at frame 20, and then leaves
        // 120 frames, two seconds, for the sheet to come to rest.
        const float turn = f <= 10 ? f / 10.0f : (f <= 20 ? (20 - f) / 10.0f : 0.0f);
        PlaceSheet(TurnAboutY(1.5707963f * turn, 0.0f, 100.0f, 0.0f));
        cloth->Step(kStep, nullptr);
        ASSERT_EQ(arena.cursor, cursor) << f;
        for (std::uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(Finite(cloth->current[i])) << f << " " << i;
        // These stay at x = -5 and 5 and at height 0 although the base turns and sits at 100,
        // because positions are stored relative to the base bone.
        EXPECT_NEAR(cloth->current[0].x, -5.0f, 1e-3f) << f;
        EXPECT_NEAR(cloth->current[1].x, 5.0f, 1e-3f) << f;
        EXPECT_NEAR(cloth->current[1].y, 0.0f, 1e-3f) << f;
        // A sheet that followed the base rigidly would keep z near 0 in the base's space, so z
        // measures how far point 5 lags. It is taken during the turn alone, not while the sheet
        // swings out.
        if (f <= 20) trail = std::max(trail, std::fabs(cloth->current[5].z));
        for (std::uint32_t i = 0; i < 6; ++i) ASSERT_LT(RigidError(cloth->pointFrames[i]), 1e-4f) << f << " " << i;
    }
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made);
    EXPECT_GT(trail, 0.5f) << "the free points trail the turn";
    for (std::uint32_t i = 2; i < 6; ++i) {
        EXPECT_NEAR(cloth->current[i].x, i % 2 == 0 ? -5.0f : 5.0f, 1.0f) << i;
        EXPECT_LT(cloth->current[i].y, -5.0f) << i;
        EXPECT_NEAR(cloth->current[i].z, 0.0f, 1.0f) << i;
    }
    // Speed is the gap between the previous and the current position. Clearing it means pulling
    // previous onto current, with the points themselves left where they are.
    cloth->previous[4].y += 3.0f;
    set.ClearVelocities();
    EXPECT_EQ(cloth->previous[4].y, cloth->current[4].y);
    set.ResetAll();
    // ResetAll just raises the request in the flags.
    EXPECT_NE(cloth->flags & CSkinnedClothObject::kResetRequested, 0u);
}

// Where the sample sheet's free points are after 120 frames of a scripted base-bone path: a fixed record of
// its behaviour, taken once from this build and kept so that any change to the solver shows.
TEST_F(SkinnedClothTest, GoldenPositionsAfterAScriptedPath) {
    zuno::CModelData* model = Kept(content::WriteSampleClothModel());
    CSkinnedClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    for (int f = 0; f < 120; ++f) {
        const float t = static_cast<float>(f) / 60.0f;
        // Turn, drift, bobbing and a growing pull along z act at once, so a change in how base
        // motion reaches the points shows in the end positions. At the last frame the base is near
        // x = 39.7 and z = -59.
        PlaceSheet(TurnAboutY(0.8f * std::sin(2.0f * t), 20.0f * t, 10.0f * std::sin(3.0f * t), -15.0f * t * t));
        cloth->Step(kStep, nullptr);
    }
    // Relative to the base bone, which is why they stay close to the rest columns at x = -5 and 5
    // even though the base has travelled far.
    const S_VECTOR4 expected[2] = {{-5.0168f, -19.9378f, 1.0614f, 1}, {4.9831f, -19.9387f, 1.1056f, 1}};  // points 4 and 5
    for (int k = 0; k < 2; ++k) {
        const S_VECTOR4& p = cloth->current[k == 0 ? 4 : 5];
        EXPECT_NEAR(p.x, expected[k].x, 0.01f) << k;
        EXPECT_NEAR(p.y, expected[k].y, 0.01f) << k;
        EXPECT_NEAR(p.z, expected[k].z, 0.01f) << k;
    }
}

TEST_F(SkinnedClothTest, DeferredStepsFromACapturedPoseMatchDirectSteps) {
    zuno::CModelData* model = Kept(content::WriteSampleClothModel());
    CSkinnedClothObject* direct = Create(model);
    CSkinnedClothObject* deferred = Create(model);
    // The model instance's record holds the same bone matrices as the attach points, by local bone.
    const zuno::S_MODEL_SKELETON* skeleton = model->meshGroups->ListGroup(0, 0)->skeleton;
    // One extra slot in front, with the record pointing at the second element: local bone b is at
    // b + 1, and an index of -1 still falls inside the vector.
    std::vector<S_MATRIX44> matrices(skeleton->boneCount + 1u, CFakeBones::kIdentity);
    zuno::S_MODEL_OBJECT record;
    record.modelData = model;
    record.boneMatrices = matrices.data() + 1;
    for (int f = 0; f < 40; ++f) {
        PlaceSheet(TurnAboutY(0.05f * f, 25.0f * std::sin(f * 0.2f), 3.0f * f, 0.0f));
        // Both routes must see the same bones in the same frame. The direct cloth reads
        // bones.world, the deferred one this copy, so the copy is made before either steps.
        for (int b = 0; b < 3; ++b) matrices[skeleton->MapBone(b) + 1] = bones.world[b];
        for (int b = 0; b < 6; ++b) {
            matrices[skeleton->MapBone(kFirstPointBone + b) + 1] = bones.world[kFirstPointBone + b];
        }
        direct->Step(kStep, nullptr);
        // The pose has to be captured before it is taken, and anew each frame. Handing it to Step
        // makes the second cloth work from the copy instead of the live bones.
        deferred->CapturePose(&record);
        deferred->Step(kStep, deferred->TakePose());
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(direct->current[i].x, deferred->current[i].x, 1e-4f) << i;
        EXPECT_NEAR(direct->current[i].y, deferred->current[i].y, 1e-4f) << i;
        EXPECT_NEAR(direct->current[i].z, deferred->current[i].z, 1e-4f) << i;
    }
}

}  // namespace
