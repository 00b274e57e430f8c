/*
 * Drives breakable stage objects through hits, blasts and direct state changes, then follows the
 * fragments they throw until they fade. A test fills fragmentGroups and a list of object records,
 * passes the records to Write, and has Build make the table it reads objects from. A break sets
 * part states and, when it has effects, takes records from the fixed fragment pool, which Update
 * ages and hands back. Tests that build more than once call ReleaseTable between rounds, so that
 * no object or fragment carries over.
 */
#include "game/stage/breakable_map_object.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/usable_map_object.h"
#include "tests/game/stage/map_object_kind_fixture.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

content::SStageFragmentDefinition Piece(float x) {
    content::SStageFragmentDefinition def;
    def.matrix[12] = x;
    def.model = 0;
    def.values = {5, 6};
    return def;
}

// The saved value starts at 4 so that a break, which sets it to 0, and a restore, which brings the
// 4 back, can both be seen.
SKindObject Breakable(std::uint8_t breakType, std::uint32_t parts = 1, float x = 1250.0f) {
    SKindObject o;
    o.type = 7;
    o.x = x;
    o.node.breakType = breakType;
    o.node.savedValue = 4;
    for (std::uint32_t i = 0; i < parts; ++i) o.parts.push_back(Part());
    return o;
}

// Lists part states in part order, 0 for intact and 1 for broken, so {1, 0} means that just the
// first of two parts broke.
std::vector<std::uint8_t> States(const CMapObject& object) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < object.GetPartCount(); ++i) out.push_back(object.parts[i].partState);
    return out;
}

class BreakableTest : public MapObjectKindTest {};

// The hit or blast is aimed at part 0 of two, which shows how far a break spreads. Type 1 loses
// both parts whichever way it is struck. Type 2 ignores a hit, loses the struck part to a blast
// and both to SetBreakState. Type 3 ignores everything but a forced SetBreakState, and type 0 also
// needs the force.
TEST_F(BreakableTest, EachBreakTypeAnswersHitsBlastsAndForcedBreaksItsOwnWay) {
    const float point[3] = {1250.0f, 0.0f, 1250.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    enum EWay { kHit, kBlast, kSet, kForced };
    const struct {
        std::uint8_t breakType;
        EWay way;
        std::vector<std::uint8_t> states;
    } cases[] = {
        {1, kHit, {1, 1}},   {1, kBlast, {1, 1}}, {1, kSet, {1, 1}},   {2, kHit, {0, 0}},
        {2, kBlast, {1, 0}}, {2, kSet, {1, 1}},   {3, kHit, {0, 0}},   {3, kBlast, {0, 0}},
        {3, kSet, {0, 0}},   {3, kForced, {1, 1}}, {0, kSet, {0, 0}},  {0, kForced, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.breakType) << " way " << c.way);
        fragmentGroups = {{Piece(0.0f)}};
        Write({Breakable(c.breakType, 2)});
        ASSERT_NE(Build(), nullptr);
        auto* object = Object<CBreakableMapObject>(0);
        ASSERT_NE(object, nullptr);
        object->instance->partFlagsUnion |= 0x80000;
        switch (c.way) {
            case kHit: object->OnHit(0, nullptr, point, up); break;
            case kBlast: object->OnBlast(0, nullptr, point, up); break;
            case kSet: object->SetBreakState(0, 8, 0, nullptr); break;
            case kForced: object->SetBreakState(0, 8, 1, nullptr); break;
        }
        EXPECT_EQ(States(*object), c.states);
        // A forced break of type 3 parts hides them without throwing anything: BreakAll skips them.
        const bool thrown = c.states[0] == 1 && !(c.breakType == 3);
        EXPECT_EQ(fragments->CountActive() != 0, thrown);
        // The fragments have to go with the table: the first type 2 row expects none active right
        // after three rows that threw some.
        ReleaseTable();
    }
}

// The hit lands on part 0, yet both parts break and each throws the whole group: 2 parts x 2
// pieces = 4 fragments.
TEST_F(BreakableTest, ATypeOnePartHitTwiceBreaksOnceAndSwitchesItsLinkedObjectOn) {
    fragmentGroups = {{Piece(0.0f), Piece(10.0f)}};
    SKindObject wall = Breakable(1, 2);
    wall.linkedObject = 1;
    Write({wall, Breakable(3, 1, 2250.0f)});
    ASSERT_NE(Build(), nullptr);
    auto* object = Object<CBreakableMapObject>(0);
    CMapObject* linked = table->objectsByIndex[1];
    // The linked object starts switched off, so both bits found set after the hit must come from
    // the break.
    linked->StateFlags() &= ~(CMapObject::kEnabled | CMapObject::kViewBits);
    const float point[3] = {1250.0f, 0.0f, 1250.0f};
    const float away[3] = {1.0f, 0.0f, 0.0f};
    object->OnHit(0, nullptr, point, away);
    EXPECT_EQ(States(*object), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(object->instance->savedValue, 0);
    EXPECT_EQ(object->StateFlags() & CMapObject::kEnabled, 0u);
    EXPECT_EQ(linked->StateFlags() & (CMapObject::kEnabled | CMapObject::kViewBits),
              CMapObject::kEnabled | CMapObject::kViewBits);
    EXPECT_EQ(fragments->CountActive(), 4u);
    EXPECT_NE(object->counter & 0x4, 0);
    object->OnHit(0, nullptr, point, away);
    object->OnHit(1, nullptr, point, away);
    EXPECT_EQ(fragments->CountActive(), 4u) << "the second hit finds no intact part";
}

// Break type 1 gives way to a blast, so the other two conditions stand alone: object 0 has type 7
// and bit 0x80000, object 1 lacks the bit, and object 2 has the bit but type 20.
TEST_F(BreakableTest, OnlyABlastableTypeSevenBreaksByBlast) {
    fragmentGroups = {{Piece(0.0f)}};
    SKindObject door = Breakable(1);
    door.type = 20;
    Write({Breakable(1), Breakable(1, 1, 2250.0f), door});
    ASSERT_NE(Build(), nullptr);
    const float point[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    table->objectsByIndex[0]->instance->partFlagsUnion |= 0x80000;
    table->objectsByIndex[2]->instance->partFlagsUnion |= 0x80000;
    for (std::uint32_t i = 0; i < 3; ++i) table->objectsByIndex[i]->OnBlast(0, nullptr, point, up);
    EXPECT_EQ(States(*table->objectsByIndex[0]), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(States(*table->objectsByIndex[1]), (std::vector<std::uint8_t>{0})) << "not blastable";
    EXPECT_EQ(States(*table->objectsByIndex[2]), (std::vector<std::uint8_t>{0})) << "not type 7";
}

// State 2 breaks parts without effects and state 1 restores them. The object's own break type is
// 0, so the value given to each Part decides: unforced, the parts with 1 and 2 break and those
// with 3 and 0 stay, while force breaks all four. The saved values drop to 0 even for the parts
// that stay.
TEST_F(BreakableTest, TheBrokenStateWithoutEffectsAndTheRestore) {
    fragmentGroups = {{Piece(0.0f)}};
    SKindObject o = Breakable(0);
    o.parts = {Part(1), Part(2), Part(3), Part(0)};
    Write({o, o});
    ASSERT_NE(Build(), nullptr);
    CMapObject* forced = table->objectsByIndex[0];
    CMapObject* plain = table->objectsByIndex[1];
    forced->SetBreakState(2, 0, 1, nullptr);
    plain->SetBreakState(2, 0, 0, nullptr);
    EXPECT_EQ(States(*forced), (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(States(*plain), (std::vector<std::uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(fragments->CountActive(), 0u) << "kind 2 throws nothing";
    for (CMapObject* object : {forced, plain}) {
        EXPECT_EQ(object->instance->savedValue, 0);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(object->parts[i].partSavedValue, 0);
    }
    forced->SetBreakState(1, 0, 0, nullptr);
    EXPECT_EQ(States(*forced), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(forced->instance->savedValue, 4);
    EXPECT_EQ(forced->parts[2].partSavedValue, 9);
    EXPECT_EQ(forced->parts[2].collidable, 1);
}

class FragmentTest : public MapObjectKindTest {};

// Thirty one-part objects ask for 30 x 7 = 210 fragments. The first 28 breaks take 196 records,
// the 29th gets the last 4 of 200 and loses three pieces, and the 30th gets none.
TEST_F(FragmentTest, AFullPoolDropsTheRestOfABreakAndTakesFragmentsAgainOnceTheyFaded) {
    fragmentGroups = {std::vector<content::SStageFragmentDefinition>(7, Piece(0.0f))};
    std::vector<SKindObject> objects;
    for (int i = 0; i < 30; ++i) {
        SKindObject o = Breakable(1, 1, 250.0f + 500.0f * static_cast<float>(i % 10));
        o.z = 250.0f + 500.0f * static_cast<float>(i / 10);
        o.node.fragmentKind = 1;
        objects.push_back(o);
    }
    Write(objects);
    ASSERT_NE(Build(), nullptr);
    const float point[3] = {};
    const float away[3] = {0.0f, 0.0f, 1.0f};
    // Seeded after the build and right before the first hit, so that the first two draws go to the
    // first fragment.
    RandomState = 77;
    for (std::uint32_t i = 0; i < 30; ++i) table->objectsByIndex[i]->OnHit(0, nullptr, point, away);
    EXPECT_EQ(fragments->CountActive(), CFragmentManager::kCapacity);
    EXPECT_EQ(fragments->freeHead, nullptr);
    std::uint32_t fromLast = 0;
    std::uint32_t fromFirst = 0;
    for (const Fragment* f = fragments->activeHead; f != nullptr; f = f->next) {
        fromLast += f->owner == table->objectsByIndex[29] ? 1 : 0;
        fromFirst += f->owner == table->objectsByIndex[28] ? 1 : 0;
    }
    EXPECT_EQ(fromFirst, 4u) << "the 29th break gets the last four records";
    EXPECT_EQ(fromLast, 0u);

    // The seeded throws: the jitter of a kind-1 fragment is two draws of the game's generator.
    std::uint32_t x = 77;
    // The upper half of the 32-bit state is scaled to a value above -0.25 and up to 0.25. From 77
    // the first step gives 51365, so jx is 0.25 - 0.3919, about -0.142.
    auto jitter = [&x]() {
        x = x * 1103515245u + 12345u;
        return 0.25f - static_cast<float>((x >> 16) % 65535u) * 0.5f / 65536.0f;
    };
    const float jx = jitter();
    const float jz = jitter();
    // The jitter is added to the direction (0, 0, 1) before it is scaled to length 1, so the
    // horizontal speed is 75 whatever the draws are.
    const float length = std::sqrt(jx * jx + (1.0f + jz) * (1.0f + jz));
    const Fragment& first = fragments->pool[0];
    ASSERT_NE(first.body, nullptr);
    EXPECT_NEAR(first.body->velocity[0], jx / length * 75.0f, 1e-3f);
    EXPECT_NEAR(first.body->velocity[2], (1.0f + jz) / length * 75.0f, 1e-3f);
    EXPECT_FLOAT_EQ(first.body->spin, 0.2617994f);

    for (int frame = 0; frame < 240 && fragments->CountActive() != 0; ++frame) fragments->Update(kDt);
    EXPECT_EQ(fragments->CountActive(), 0u);
    // A broken object has no intact part to hit, so it is restored first. Seven new fragments then
    // show that the faded records are free again.
    table->objectsByIndex[29]->SetBreakState(1, 0, 0, nullptr);
    table->objectsByIndex[29]->OnHit(0, nullptr, point, away);
    EXPECT_EQ(fragments->CountActive(), 7u);
}

// The 1/60 s step takes 4 from the vertical speed, -20 to -24. A bounce reverses that at 0.9 of
// its size, 21.6, and keeps 0.75 of the rest: 10 becomes 7.5, 4 becomes 3 and the spin 0.5 becomes
// 0.375. Blocked ground sets all four to 0.
TEST_F(FragmentTest, AFragmentBouncesOnOpenGroundAndStopsOnBlockedGround) {
    const struct {
        const char* name;
        float ground;
        bool blocked;
        float vx, vy, vz, spin;
    } cases[] = {
        {"in the air", -1000.0f, false, 10.0f, -24.0f, 4.0f, 0.5f},
        {"bounce", 1000.0f, false, 7.5f, 21.6f, 3.0f, 0.375f},
        {"stop", 1000.0f, true, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    fragmentGroups = {{Piece(0.0f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SKindObject o = Breakable(1);
        o.node.fragmentKind = 1;
        Write({o});
        ASSERT_NE(Build(), nullptr);
        // The object stands at 1250, 1250, and 1250 / 500 puts that in cell (2, 2).
        if (c.blocked) BlockCell(2, 2);
        manager.defaultHeight = c.ground;
        const float point[3] = {};
        table->objectsByIndex[0]->OnHit(0, nullptr, point, nullptr);
        ASSERT_EQ(fragments->CountActive(), 1u);
        FragmentBody* body = fragments->activeHead->body;
        ASSERT_NE(body, nullptr);
        // Replaces the velocity from the throw, so that the expected numbers depend on the single
        // step below.
        body->velocity[0] = 10.0f;
        body->velocity[1] = -20.0f;
        body->velocity[2] = 4.0f;
        body->spin = 0.5f;
        fragments->Update(kDt);
        EXPECT_NEAR(body->velocity[0], c.vx, 1e-4f);
        EXPECT_NEAR(body->velocity[1], c.vy, 1e-4f);
        EXPECT_NEAR(body->velocity[2], c.vz, 1e-4f);
        EXPECT_NEAR(body->spin, c.spin, 1e-6f);
        ReleaseTable();
        OpenCells();
    }
}

// Object position 1250 plus piece offset 10 gives a world X of 1260. The output is three rows of
// four with the translation last in each row, and the pivot (1, 2, 3) comes off there, leaving
// 1259, -2 and 1247.
TEST_F(FragmentTest, TheDrawMatrixIsTheTransposedWorldMatrixWithThePivotTakenOut) {
    content::SStageFragmentDefinition def = Piece(10.0f);
    def.pivot = {1.0f, 2.0f, 3.0f};
    fragmentGroups = {{def}};
    Write({Breakable(1)});
    ASSERT_NE(Build(), nullptr);
    const float point[3] = {};
    table->objectsByIndex[0]->OnHit(0, nullptr, point, nullptr);
    ASSERT_EQ(fragments->CountActive(), 1u);
    const std::uint32_t record = fragments->activeHead->poolIndex;
    float out[12];
    ASSERT_EQ(fragments->GetDrawMatrix(record, out), 1);
    const float expected[12] = {1, 0, 0, 1260.0f - 1.0f, 0, 1, 0, -2.0f, 0, 0, 1, 1250.0f - 3.0f};
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(out[k], expected[k]) << k;
    EXPECT_EQ(fragments->activeHead->drawCount, 2u);
    EXPECT_EQ(fragments->activeHead->defValues[1], 6u);
    EXPECT_EQ(fragments->GetDrawMatrix(record == 0 ? 1 : 0, out), 0) << "a free record draws nothing";
    EXPECT_EQ(fragments->GetDrawMatrix(CFragmentManager::kCapacity, out), 0);
}

// 149 steps of 0.02 s reach 2.98 s, just short of three seconds, so the fade is still 1. The
// bounds then let the fade begin at step 150 or 151 and take 33 or 34 steps.
TEST_F(FragmentTest, AStillFragmentLivesThreeSecondsThenFadesInAboutThirtyFourFrames) {
    fragmentGroups = {{Piece(0.0f)}};
    Write({Breakable(1)});
    ASSERT_NE(Build(), nullptr);
    const float point[3] = {};
    table->objectsByIndex[0]->OnHit(0, nullptr, point, nullptr);
    const Fragment* f = fragments->activeHead;
    ASSERT_NE(f, nullptr);
    for (int frame = 0; frame < 149; ++frame) fragments->Update(0.02f);
    EXPECT_FLOAT_EQ(f->fade, 1.0f);
    EXPECT_EQ(f->drawCount, 0u);
    int frames = 149;
    while (fragments->CountActive() != 0 && frames < 400) {
        fragments->Update(0.02f);
        ++frames;
    }
    EXPECT_GE(frames, 150 + 33);
    EXPECT_LE(frames, 151 + 34);
}

// The object uses group 0, which is absent, empty, or empty ahead of a filled group 1. The part
// still breaks each time and merely throws nothing.
TEST_F(FragmentTest, MissingOrDamagedFragmentGroupsThrowNothing) {
    for (const auto& groups : std::vector<std::vector<std::vector<content::SStageFragmentDefinition>>>{
             {}, {{}}, {{}, {Piece(0.0f)}}}) {
        fragmentGroups = groups;
        Write({Breakable(1)});
        ASSERT_NE(Build(), nullptr);
        const float point[3] = {};
        table->objectsByIndex[0]->OnHit(0, nullptr, point, nullptr);
        EXPECT_EQ(States(*table->objectsByIndex[0]), (std::vector<std::uint8_t>{1}));
        EXPECT_EQ(fragments->CountActive(), 0u);
        ReleaseTable();
    }
    // A group whose definitions run past the table.
    std::vector<std::uint8_t> extra = {1, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0};
    CStageObjectLists bare;
    bare.meshExtra = extra.data();
    bare.meshExtraSize = static_cast<std::uint32_t>(extra.size());
    // Starts nonzero, so that the 0 after the failed lookup must have been written by the call.
    std::uint32_t count = 7;
    EXPECT_EQ(bare.FindFragmentGroup(0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bare.FindFragmentGroup(1, &count), nullptr);
}

}  // namespace
