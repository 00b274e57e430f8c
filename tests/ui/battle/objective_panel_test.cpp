/*
 * Checks the objective panel in two ways: its saved images byte by byte, and its behaviour on a
 * drawn HUD. The image tests restore hand-made or damaged bytes and compare the clamped fields and
 * the returned pointer. The fixture tests add and remove texts through AddObjectiveText and
 * RemoveObjectiveText, which keep the panel and the state block in step, then advance time with
 * Run and read the quads back with DrawAndRead. The fixture owns the officers, areas and event
 * groups that the global roster and mission point to, so TearDown has to detach them in order.
 */
#include "ui/battle/objective_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "tests/support/battle_params_fixture.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/ui_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's byte order. The index is not checked, so the
// caller must leave four bytes from at.
void Put32(Bytes& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void PutFloat(Bytes& image, std::size_t at, float value) {
    std::uint32_t bits;
    // Copying the bytes gives the float's bit pattern without reading it through a pointer of
    // another type.
    std::memcpy(&bits, &value, 4);
    Put32(image, at, bits);
}
void PutText(Bytes& image, std::size_t at, const char* text) {
    // The terminator is copied too. The rest of the 512-byte field keeps the zeros of the fresh
    // image, which the saved bytes must match.
    std::memcpy(image.data() + at, text, std::strlen(text) + 1);
}

// The panel's image laid out by hand: the marker, the record's fields in order from byte 4, 8 zero bytes
// and the trailing int at 2,684.
Bytes PanelImage() {
    // The offsets follow from the field sizes: the current text at 8 takes 512 bytes, the four
    // slots run from 520 to 520 + 4 * 512 = 2568, groups and entries take 16 bytes each up to
    // 2600, and the flags at 2624 take 4 slots * 3 sides * 4 bytes up to 2672.
    Bytes image(2688, 0);
    Put32(image, 0, 0x11223344);
    Put32(image, 4, 1);                       // state shown
    PutText(image, 8, "Hold the gate");       // current text
    PutText(image, 520, "Defeat the guard");  // slot 0
    // Slot 2 repeats the current text because the current index written below is 2.
    PutText(image, 520 + 512 * 2, "Hold the gate");
    for (int i = 0; i < 4; ++i) {
        Put32(image, 2568 + 4 * i, static_cast<std::uint32_t>(10 + i));  // groups
        Put32(image, 2584 + 4 * i, static_cast<std::uint32_t>(20 + i));  // entries
    }
    Put32(image, 2600, 2);  // current index
    PutFloat(image, 2604, 1.5f);
    Put32(image, 2608, 40);   // slide
    Put32(image, 2612, 102);  // transparency
    Put32(image, 2616, 0xFFFFFFFF);
    PutFloat(image, 2620, 0.25f);
    Put32(image, 2624 + 12 * 2 + 4, 1);  // slot 2 shows side 1's areas
    PutFloat(image, 2672, 0.5f);
    Put32(image, 2684, 77);
    return image;
}

const std::uint8_t* End(const Bytes& image) {
    return image.data() + image.size();
}

TEST(ObjectivePanelImage, RestoresTheHandBuiltImageAndSavesTheSameBytes) {
    const Bytes image = PanelImage();
    CHudObjectivePanelWidget panel;
    // A successful restore returns the first byte after the image, here exactly its end.
    EXPECT_EQ(RestoreObjectivePanelState(&panel, image.data(), End(image)), End(image));

    const SObjectiveRecord& record = panel.GetRecord();
    EXPECT_EQ(record.state, SObjectiveRecord::kStateShown);
    EXPECT_STREQ(record.currentText, "Hold the gate");
    EXPECT_STREQ(record.texts[0], "Defeat the guard");
    EXPECT_STREQ(record.texts[1], "");
    EXPECT_EQ(record.group[3], 13);
    EXPECT_EQ(record.entry[1], 21);
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    EXPECT_EQ(record.slide, 40);
    EXPECT_EQ(record.transparency, 102);
    EXPECT_EQ(record.officerIcon, -1);
    EXPECT_EQ(record.counterFlags[2][1], 1);
    EXPECT_FLOAT_EQ(record.arrowTime, 0.5f);
    EXPECT_EQ(panel.trailing, 77);

    // The buffer starts as 0xEE, so a byte that the save skips shows up as a difference, including
    // the 8 zero bytes at 2676.
    Bytes saved(2688, 0xEE);
    EXPECT_EQ(SaveObjectivePanelState(&panel, saved.data()), saved.data() + saved.size());
    EXPECT_EQ(saved, image);
}

// Two outcomes are kept apart: a wrong marker skips the full image and changes nothing, while a
// short image returns null and changes nothing. Out-of-range values do not cause a refusal; they
// are brought into range while the rest is copied.
TEST(ObjectivePanelImage, DamagedImagesLeaveThePanelOrComeBackInRange) {
    struct SCase {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::size_t length;
        bool readPast;  // the reader moves past the image
        bool copied;
    };
    const SCase cases[] = {
        {"wrong marker", [](Bytes& i) { Put32(i, 0, 0x11223345); }, 2688, true, false},
        {"one byte short", [](Bytes&) {}, 2687, false, false},
        {"no bytes", [](Bytes&) {}, 0, false, false},
        {"values out of range",
         [](Bytes& i) {
             Put32(i, 4, 9);
             Put32(i, 2600, 7);
             Put32(i, 2608, 500);
             Put32(i, 2612, static_cast<std::uint32_t>(-3));
             std::memset(i.data() + 520, 'x', 512);  // slot 0 without its end
         },
         2688, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = PanelImage();
        c.damage(image);
        CHudObjectivePanelWidget panel;
        // Gives the panel a text of its own, so a refused restore can be seen to have left it
        // alone.
        ASSERT_EQ(panel.AddText(1, 2, "Standing", 0), 0);
        const std::uint8_t* after = RestoreObjectivePanelState(&panel, image.data(), image.data() + c.length);
        EXPECT_EQ(after, c.readPast ? image.data() + 2688 : nullptr);
        if (!c.copied) {
            EXPECT_STREQ(panel.GetRecord().texts[0], "Standing");
            EXPECT_EQ(panel.GetCurrentIndex(), 0);
            continue;
        }
        const SObjectiveRecord& record = panel.GetRecord();
        // State 9 falls back to the initial state, index 7 becomes 3, slide 500 becomes 100 and
        // transparency -3 becomes 0. The unterminated slot loses its last character to the
        // terminator, leaving 511.
        EXPECT_EQ(record.state, SObjectiveRecord::kStateInitial);
        EXPECT_EQ(record.currentIndex, 3);
        EXPECT_EQ(record.slide, 100);
        EXPECT_EQ(record.transparency, 0);
        EXPECT_EQ(std::strlen(record.texts[0]), 511u);
    }
}

// The image is 464 bytes: marker, four 12-byte entries from 4, the index at 52, two tables of 200
// bytes from 60, and 4 zero bytes from 460. A foreign marker moves the reader past the image
// without changing the block, and a missing byte gives null.
TEST(ObjectiveStateBlockImage, RoundTripsAndSkipsAForeignImage) {
    SObjectiveStateBlock block;
    InitObjectiveStateBlock(&block);
    block.entries[1] = {1, 4, 9};
    block.currentIndex = 1;
    block.officerSlots[199] = 0x2;
    block.officerSelfSlots[0] = 0x8;

    Bytes image(464, 0xEE);
    ASSERT_EQ(SaveObjectiveStateBlock(&block, image.data()), End(image));
    EXPECT_EQ(image[56], 0);
    EXPECT_EQ(Bytes(image.begin() + 460, image.end()), Bytes(4, 0)) << "the bytes after the tables are zero";
    EXPECT_EQ(image[0], 0x78);
    EXPECT_EQ(image[3], 0x12);
    // Entry 1 at 16, the current index at 52, the officer tables at 60 and 260.
    EXPECT_EQ(image[16], 1);
    EXPECT_EQ(image[20], 4);
    EXPECT_EQ(image[24], 9);
    EXPECT_EQ(image[52], 1);
    EXPECT_EQ(image[60 + 199], 0x2);
    EXPECT_EQ(image[260], 0x8);

    SObjectiveStateBlock restored;
    InitObjectiveStateBlock(&restored);
    EXPECT_EQ(RestoreObjectiveStateBlock(&restored, image.data(), End(image)), End(image));
    EXPECT_EQ(restored.entries[1].group, 4);
    // Entry 0 was not set before saving, so its group comes back as the -1 that initialisation
    // gives it.
    EXPECT_EQ(restored.entries[0].group, -1);
    EXPECT_EQ(restored.currentIndex, 1);
    EXPECT_EQ(restored.officerSlots[199], 0x2);

    // Clearing the marker makes the image foreign; the fresh block must keep its initial index of
    // -1.
    Put32(image, 0, 0);
    SObjectiveStateBlock untouched;
    InitObjectiveStateBlock(&untouched);
    EXPECT_EQ(RestoreObjectiveStateBlock(&untouched, image.data(), End(image)), End(image));
    EXPECT_EQ(untouched.currentIndex, -1);
    EXPECT_EQ(RestoreObjectiveStateBlock(&untouched, image.data(), End(image) - 1), nullptr);
}

// A drawn HUD over a mission of two event groups of objectives and a roster of the test's own officers and
// areas.
class ObjectivePanelTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // An ASSERT inside a helper ends that helper and not SetUp, so the result is checked after
        // each helper that the next step depends on.
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
        for (std::uint32_t g = 0; g < 2; ++g) {
            for (std::uint32_t i = 0; i < CMissionEventGroup::kObjectives; ++i) {
                objectives[g][i].Init(g, i);
                groups[g].objectives[i] = &objectives[g][i];
            }
            groups[g].objectiveCount = CMissionEventGroup::kObjectives;
            groups[g].groupIndex = static_cast<std::uint8_t>(g);
            groupPointers[g] = &groups[g];
        }
        // The mission now points at the fixture's own array, which TearDown must detach before the
        // mission is destroyed.
        GetBattleMission()->eventGroups = groupPointers;
        GetBattleMission()->eventGroupCount = 2;
        InitObjectiveStateBlock(&block);
        // The baseline is taken before the panel exists, so TearDown can tell whether deleting it
        // returned everything, ring included.
        uiBytesBefore = GetPool(13)->BytesInUse();
        MakePanel();
    }
    void TearDown() override {
        // The panel goes first because the byte count checked next must not include it, and
        // because the roster and mission are still in place while it is released.
        DeletePanel();
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the ring went back to the UI allocator";
        if (CBattleMission* mission = GetBattleMission()) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        DestroyBattleMission();
        // The areas belong to the fixture, so the table is emptied before the roster is released.
        if (roster != nullptr) roster->areaTable.count = 0;
        TakeBackLent();
        ReleaseBattleRoster();
        // The roster's table holds pointers to these officers, so they are freed after the roster
        // is gone.
        officers.clear();
        TakeSounds();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    void MakePanel() {
        panel = NewUiObject<CHudObjectivePanelWidget>();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->Init(2, 0), 1);
    }
    // Does nothing without a panel, so TearDown may call it after a failed SetUp and tests may
    // call it before making a new one. Release gives back the ring and the delete gives back the
    // object; clearing the pointer prevents a second delete.
    void DeletePanel() {
        if (panel == nullptr) return;
        panel->Release();
        DeleteUiObject(panel);
        panel = nullptr;
    }

    // An officer of the team on the field with one active squad of `members`.
    COfficer& AddOfficer(std::uint8_t team, std::uint8_t members) {
        auto entry = std::make_unique<SOfficer>();
        COfficer& officer = entry->officer;
        // Taken before the push, so the number equals the officer's place in the roster table,
        // which is how the objectives name him.
        officer.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        officer.team = team;
        officer.state = COfficer::kStateExists;
        entry->squad.flags = CSquad::kActive;
        entry->squad.memberCount = members;
        officer.squads.PushBack(&entry->squad);
        EXPECT_TRUE(roster->officerTable.PushBack(&officer));
        officers.push_back(std::move(entry));
        return officer;
    }
    // Areas are numbered by the order of these calls: the first one added is area 0 in an
    // objective's list.
    CBattleArea& AddArea(std::int32_t owner) {
        areas.push_back(std::make_unique<CBattleArea>());
        areas.back()->owner = owner;
        EXPECT_TRUE(roster->areaTable.PushBack(areas.back().get()));
        return *areas.back();
    }

    // Updates in steps of dt for the seconds given, alternating the frame slots as the HUD does.
    void Run(float seconds, float dt = 0.05f) {
        // The small slack absorbs rounding in the running sum. Without it, twenty steps of 0.05
        // could end just below 1.0 and cause one update too many.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            panel->Update(dt, slot);
            // Remembers the slot that was just updated, because Draw has to read that one while
            // slot already names the next.
            drawn = slot;
            slot ^= 1;
        }
    }

    // The quads of the HUD set in design units, and how many glyph quads the text drew and on how many rows.
    struct SDrawn {
        std::vector<S2DBox> hud;
        int glyphs = 0;
        int rows = 0;
    };
    // Draws the slot last updated and sorts the frame's quads by texture: those of the HUD set
    // become boxes, and the others count as glyphs. Corners 0 and 3 are opposite, and rounding to
    // the 1280 x 720 design size makes the numbers independent of the test's resolution.
    SDrawn DrawAndRead() {
        panel->Draw(drawn);
        const d3d9::CFrameLog& frame = Finish();
        SDrawn out;
        std::vector<int> rows;
        for (const SQuad& quad : Quads(frame)) {
            const auto left = static_cast<std::int32_t>(std::lround(quad.corners[0].x * 1280.0f / kWidth));
            const auto top = static_cast<std::int32_t>(std::lround(quad.corners[0].y * 720.0f / kHeight));
            const auto right = static_cast<std::int32_t>(std::lround(quad.corners[3].x * 1280.0f / kWidth));
            const auto bottom = static_cast<std::int32_t>(std::lround(quad.corners[3].y * 720.0f / kHeight));
            if (quad.texture == D3DTextureOf(GetUiSetB().texture)) {
                // A mirrored quad has its first corner on the right, so the smaller x is taken as
                // the left edge and the width is made positive.
                out.hud.push_back({std::min(left, right), top, std::abs(right - left), bottom - top});
            } else {
                ++out.glyphs;
                // Glyphs whose tops round to the same y count as one row, so a line of text adds
                // one.
                if (std::find(rows.begin(), rows.end(), top) == rows.end()) rows.push_back(top);
            }
        }
        out.rows = static_cast<int>(rows.size());
        return out;
    }

    struct SOfficer {
        // The squad array's storage is released here, while the officer that holds it still
        // exists.
        ~SOfficer() { ReleaseArrayStorage(&officer.squads); }
        COfficer officer;
        CSquad squad;
    };
    CBattleRoster* roster = nullptr;
    std::vector<std::unique_ptr<SOfficer>> officers;
    std::vector<std::unique_ptr<CBattleArea>> areas;
    CMissionEventGroup groups[2];
    CMissionObjective objectives[2][CMissionEventGroup::kObjectives];
    CMissionEventGroup* groupPointers[2] = {};
    SObjectiveStateBlock block = {};
    CHudObjectivePanelWidget* panel = nullptr;
    // The frame slot the next update writes, flipped between 0 and 1 by Run; drawn is the one
    // written last.
    std::int32_t slot = 0;
    std::int32_t drawn = 0;
    std::int64_t uiBytesBefore = 0;
};

TEST_F(ObjectivePanelTest, FourSlotsTakeTextsAndTheBlockTracksTheShownOnes) {
    EXPECT_EQ(AddObjectiveText(panel, &block, 0, 1, "First", 0), 0);
    // A negative show-now keeps the text for the rotation but gives no slot and no block entry.
    EXPECT_EQ(AddObjectiveText(panel, &block, 0, 2, "Waiting", -1), -1);
    EXPECT_STREQ(panel->GetRecord().texts[1], "Waiting");
    EXPECT_EQ(block.entries[1].used, 0);
    const std::string longText(700, 'a');
    // Slot 1 already holds the waiting text, so this one goes to slot 2. The 700 characters are
    // cut to 511 plus the terminator.
    EXPECT_EQ(AddObjectiveText(panel, &block, 1, 3, longText.c_str(), 1), 2);
    EXPECT_EQ(std::strlen(panel->GetRecord().currentText), 511u);
    EXPECT_EQ(panel->GetRecord().state, SObjectiveRecord::kStateOpening);
    EXPECT_EQ(AddObjectiveText(panel, &block, 1, 0, "Fourth", 0), 3);
    // The four slots are taken, the waiting text included, so a fifth is refused and replaces
    // nothing.
    EXPECT_EQ(AddObjectiveText(panel, &block, 1, 4, "Fifth", 0), -1);
    for (const char* text : panel->GetRecord().texts) EXPECT_STRNE(text, "Fifth");
    // The newest accepted text becomes the current one even with a show-now of 0.
    EXPECT_EQ(panel->GetCurrentIndex(), 3);
    EXPECT_EQ(block.entries[3].group, 1);

    // 0x9 is the bits of slots 0 and 3. Removing slot 3 clears its bit alone and leaves 0x1.
    block.officerSlots[5] = 0x9;
    RemoveObjectiveText(panel, &block, 3);
    EXPECT_EQ(block.entries[3].used, 0);
    EXPECT_EQ(block.entries[3].group, -1);
    EXPECT_EQ(block.officerSlots[5], 0x1);
    EXPECT_STREQ(panel->GetRecord().texts[3], "");
    EXPECT_EQ(panel->GetRecord().state, SObjectiveRecord::kStateClosing);
    // Slots are numbered 0 to 3, so 4 checks that an index just past the end is tolerated.
    RemoveObjectiveText(panel, &block, 4);

    // A group the mission does not have, and a missing panel or block, add nothing.
    EXPECT_EQ(AddObjectiveText(panel, &block, 2, 0, "No group", 0), -1);
    EXPECT_EQ(AddObjectiveText(panel, &block, -1, 0, "No group", 0), -1);
    EXPECT_STREQ(panel->GetRecord().texts[3], "");
    EXPECT_EQ(AddObjectiveText(nullptr, &block, 1, 1, "No panel", 0), -1);
    EXPECT_EQ(AddObjectiveText(panel, nullptr, 1, 1, "No block", 0), -1);
}

TEST_F(ObjectivePanelTest, TheOfficerTablesNameOfficersBelow200AndTheirKind) {
    CMissionObjective& target = objectives[0][4];
    target.AddOfficer(7, 0);
    target.AddOfficer(199, 1);
    // The tables have 200 entries, so 199 is the last officer they can record; 200 and 250 must be
    // passed over rather than written beyond the end.
    target.AddOfficer(200, 1);
    target.AddOfficer(250, 0);
    // Bit 2 belongs to a slot this test does not fill. It must survive when slots 0 and 1 clear
    // their own bits.
    block.officerSelfSlots[7] = 0x4;
    ASSERT_EQ(AddObjectiveText(panel, &block, 0, 4, "Defeat them", 0), 0);
    ASSERT_EQ(AddObjectiveText(panel, &block, 0, 4, "Again", 0), 1);
    // The same objective sits in slots 0 and 1, so both bits are set: 0x1 | 0x2 = 0x3. Removing
    // slot 0 later leaves 0x2.
    EXPECT_EQ(block.officerSlots[7], 0x3);
    EXPECT_EQ(block.officerSelfSlots[7], 0x4) << "kind 0 clears the slot's bit";
    EXPECT_EQ(block.officerSlots[199], 0x3);
    EXPECT_EQ(block.officerSelfSlots[199], 0x3);
    RemoveObjectiveText(panel, &block, 0);
    EXPECT_EQ(block.officerSlots[199], 0x2);
}

// The strip slides in over 0.5 s and stays while it is alone; two objectives take turns every 6.5 s; taking
// away the shown one closes it at once and the next one follows.
TEST_F(ObjectivePanelTest, ObjectivesSlideInStayAndTakeTurns) {
    struct SStep {
        const char* name;
        float seconds;
        std::int32_t state;
        std::int32_t index;
    };
    struct SCase {
        const char* name;
        std::vector<const char*> texts;
        std::vector<SStep> steps;
    };
    // The seconds of a row are added to those before it. With two objectives the checks fall at
    // 6.2, 6.6, 6.9, 7.5 and 14.0 s, and the second text is shown first because it was added last.
    const SCase cases[] = {
        {"one objective",
         {"Hold the gate"},
         {{"sliding in", 0.25f, SObjectiveRecord::kStateOpening, 0},
          {"standing", 0.35f, SObjectiveRecord::kStateShown, 0},
          {"a minute later", 60.0f, SObjectiveRecord::kStateShown, 0}}},
        {"two objectives",
         {"Hold the gate", "Defeat the guard"},
         {{"the second shown", 6.2f, SObjectiveRecord::kStateShown, 1},
          {"closing", 0.4f, SObjectiveRecord::kStateClosing, 1},
          {"the first opening", 0.3f, SObjectiveRecord::kStateOpening, 0},
          {"the first shown", 0.6f, SObjectiveRecord::kStateShown, 0},
          {"the second again after 6.5 s", 6.5f, SObjectiveRecord::kStateOpening, 1}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel and a cleared block keep one case's timers and slots out of the next.
        DeletePanel();
        MakePanel();
        InitObjectiveStateBlock(&block);
        for (const char* text : c.texts) AddObjectiveText(panel, &block, 0, 0, text, 0);
        for (const SStep& step : c.steps) {
            SCOPED_TRACE(step.name);
            Run(step.seconds);
            EXPECT_EQ(panel->GetRecord().state, step.state);
            EXPECT_EQ(panel->GetCurrentIndex(), step.index);
            if (step.state == SObjectiveRecord::kStateShown) {
                // A slide of 0 is the strip fully in place.
                EXPECT_EQ(panel->GetRecord().slide, 0);
            }
        }
    }

    // Three objectives, the last shown: taking it away closes it and the first slot after it follows.
    DeletePanel();
    MakePanel();
    AddObjectiveText(panel, &block, 0, 0, "A", 0);
    AddObjectiveText(panel, &block, 0, 0, "B", 0);
    AddObjectiveText(panel, &block, 0, 0, "C", 0);
    Run(1.0f);
    RemoveObjectiveText(panel, &block, 2);
    Run(0.05f);
    EXPECT_EQ(panel->GetRecord().state, SObjectiveRecord::kStateClosing);
    // Slot 2 was the last one, so the search for the next text wraps round to slot 0.
    Run(0.5f);
    EXPECT_EQ(panel->GetCurrentIndex(), 0);
    EXPECT_STREQ(panel->GetRecord().currentText, "A");
    RemoveObjectiveText(panel, &block, 0);
    RemoveObjectiveText(panel, &block, 1);
    Run(1.0f);
    // With no text left the panel stays in the state that looks for the next one.
    EXPECT_EQ(panel->GetRecord().state, SObjectiveRecord::kStateChooseNext);
    EXPECT_EQ(DrawAndRead().hud.size(), 0u) << "an empty panel draws nothing";
}

// Counters of the shown objective: officers by side, areas by the sides the area list's kinds name, the last
// three right-aligned going leftwards.
TEST_F(ObjectivePanelTest, CountersShowOfficersAndFlaggedAreasBySide) {
    COfficer& guard = AddOfficer(0, 4);    // kind 0: four members and its leader
    COfficer& captain = AddOfficer(1, 9);  // kind 1: the officer himself
    COfficer& gone = AddOfficer(2, 5);
    // A withdrawn officer is not counted, so side 2 gets no officer icon although the objective
    // names him.
    gone.state |= COfficer::kStateWithdrawn;
    AddArea(1);
    AddArea(0);
    CMissionObjective& target = objectives[1][2];
    target.AddOfficer(static_cast<std::uint16_t>(guard.ownIndex), 0);
    target.AddOfficer(static_cast<std::uint16_t>(captain.ownIndex), 1);
    target.AddOfficer(static_cast<std::uint16_t>(gone.ownIndex), 0);
    target.AddArea(0, 1);  // sides 1 and 2
    // Both entries use kind 1, which flags sides 1 and 2. Area 1 is owned by side 0 and so adds no
    // counter, and side 2 owns no area.
    target.AddArea(1, 1);  // side 0's area is not flagged
    ASSERT_EQ(AddObjectiveText(panel, &block, 1, 2, "Break through", 0), 0);
    EXPECT_EQ(panel->GetRecord().counterFlags[0][0], 0);
    EXPECT_EQ(panel->GetRecord().counterFlags[0][1], 1);
    EXPECT_EQ(panel->GetRecord().counterFlags[0][2], 1);
    Run(1.0f);

    const SDrawn drawn = DrawAndRead();
    // The icons stand above the strip (y 433): side 1's area, side 1's officer, side 0's officer.
    std::vector<S2DBox> icons;
    for (const S2DBox& box : drawn.hud) {
        if (box.y < 433) icons.push_back(box);
    }
    std::sort(icons.begin(), icons.end(), [](const S2DBox& a, const S2DBox& b) { return a.x > b.x; });
    ASSERT_EQ(icons.size(), 3u);
    // Neighbouring icons are 95 apart, 252, 157 and 62 from the panel's left edge at 876. The area
    // icon is 32 high and the officer icons 28, but all end at 433 + 2 = 435.
    const S2DBox expected[] = {{876 + 252, 433 + 2 - 32, 32, 32},
                               {876 + 157, 433 + 2 - 28, 28, 28},
                               {876 + 62, 433 + 2 - 28, 28, 28}};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // One unit of tolerance covers the rounding between screen pixels and design units.
        EXPECT_NEAR(icons[k].x, expected[k].x, 1);
        EXPECT_NEAR(icons[k].y, expected[k].y, 1);
        EXPECT_NEAR(icons[k].width, expected[k].width, 1);
    }
    EXPECT_GT(drawn.glyphs, 0);
}

// In variable mode the officer counts are three counters of the named event group, one a side; a group the
// mission lacks counts nothing.
TEST_F(ObjectivePanelTest, VariableModeCountsTheGroupsCounters) {
    CGroupCounter counters[4];
    counters[0].value = 3;
    counters[1].value = 0;
    counters[3].value = 7;
    for (std::uint32_t i = 0; i < 4; ++i) groups[0].counters[i] = &counters[i];
    groups[0].counterCount = 4;
    COfficer& guard = AddOfficer(1, 4);
    struct SCase {
        std::uint8_t group;
        std::size_t icons;
    };
    // Group 0 gives two icons, since the value 0 of counter 1 hides side 1. Group 5 is not among
    // the mission's two groups and gives none, although the objective still names a living
    // officer.
    for (const SCase c : {SCase{0, 2}, SCase{5, 0}}) {
        CMissionObjective& target = objectives[1][3];
        // Initialising again clears the objective that the previous round filled, so the officer
        // is not listed twice.
        target.Init(1, 3);
        target.AddOfficer(static_cast<std::uint16_t>(guard.ownIndex), 0);
        target.variableMode = 1;
        target.variableGroup = c.group;
        const std::uint8_t named[] = {0, 1, 3};
        std::copy(std::begin(named), std::end(named), std::begin(target.variables));
        ASSERT_EQ(AddObjectiveText(panel, &block, 1, 3, "Hold out", 0), 0);
        Run(1.0f);
        std::vector<S2DBox> icons;
        for (const S2DBox& box : DrawAndRead().hud) {
            if (box.y < 433) icons.push_back(box);
        }
        // Sides 0 and 2 (counters 0 and 3), in place of the roster's side-1 officer.
        EXPECT_EQ(icons.size(), c.icons) << int{c.group};
        // Frees slot 0 and lets the strip close, so the next round again gets slot 0 on an idle
        // panel.
        RemoveObjectiveText(panel, &block, 0);
        Run(1.0f);
    }
    // The counters are local to this test while the group belongs to the fixture, so the pointers
    // are cleared before the counters go out of scope.
    for (CGroupCounter*& counter : groups[0].counters) counter = nullptr;
    groups[0].counterCount = 0;
}

TEST_F(ObjectivePanelTest, SplitScreenShowsOneLineAndNoArrows) {
    const std::string text = "Hold the gate\nuntil help comes";
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split screen" : "single play");
        // The flag is set before the panel is made again because Init uses it to choose the
        // position: x 357 in split screen and 876 otherwise.
        GetProgressRecord()->battle.progressFlags = split ? kProgressFlagTwoViews : 0;
        DeletePanel();
        MakePanel();
        AddObjectiveText(panel, &block, 0, 0, text.c_str(), 0);
        Run(1.0f);
        const SDrawn drawn = DrawAndRead();
        EXPECT_EQ(panel->x, split ? 357 : 876);
        // The strip's three slices, and in single play the two arrows.
        EXPECT_EQ(drawn.hud.size(), split ? 3u : 5u);
        EXPECT_EQ(drawn.rows, split ? 1 : 2);
    }
    // The progress record is global, so the flag is cleared for the tests that follow.
    GetProgressRecord()->battle.progressFlags = 0;
}

TEST_F(ObjectivePanelTest, ThePortraitZoomRestartsWhenTheShownObjectiveChanges) {
    COfficer& first = AddOfficer(1, 3);
    first.gaugeFlags |= COfficer::kGaugeTargetTag;
    first.portrait = 11;
    COfficer& second = AddOfficer(1, 3);
    second.gaugeFlags |= COfficer::kGaugeTargetTag;
    second.portrait = 12;
    objectives[0][0].SetTarget(static_cast<std::uint16_t>(first.ownIndex), 0);
    objectives[0][1].SetTarget(static_cast<std::uint16_t>(second.ownIndex), 0);
    AddObjectiveText(panel, &block, 0, 0, "Find the first", 0);
    Run(0.3f);
    EXPECT_EQ(panel->GetRecord().officerIcon, 11);
    EXPECT_FLOAT_EQ(panel->GetRecord().iconTime, 0.0f) << "hidden while the strip slides";
    // 0.8 s have now passed, of which the strip's slide took 0.5, leaving about 0.3 s of zoom.
    Run(0.5f);
    EXPECT_GT(panel->GetRecord().iconTime, 0.2f);
    Run(2.0f);
    // The zoom stops at 1.0 for a target without effects and does not start again.
    EXPECT_FLOAT_EQ(panel->GetRecord().iconTime, 1.0f);

    AddObjectiveText(panel, &block, 0, 1, "Find the second", 0);
    Run(0.05f);
    EXPECT_EQ(panel->GetRecord().officerIcon, 12);
    EXPECT_FLOAT_EQ(panel->GetRecord().iconTime, 0.0f);
    // 0.85 s after the change, less 0.5 s of sliding, gives about 0.35. The upper limit would fail
    // if the old portrait's time were carried over.
    Run(0.8f);
    EXPECT_GT(panel->GetRecord().iconTime, 0.2f);
    EXPECT_LT(panel->GetRecord().iconTime, 0.5f);
}

// A pulsing target's portrait starts again each time its zoom has run a second, and every 0.65 s in the
// last 30 s of the officer's special state (battle parameter 64 long).
TEST_F(ObjectivePanelTest, ThePortraitPulsesFasterAsTheSpecialStateEnds) {
    std::vector<std::uint8_t> params;
    SetTestBattleParams(params, {{64, 64.0f}});
    COfficer& target = AddOfficer(1, 3);
    target.gaugeFlags |= COfficer::kGaugeTargetTag | COfficer::kGaugeEffectsOn;
    target.portrait = 11;
    objectives[0][0].SetTarget(static_cast<std::uint16_t>(target.ownIndex), 0);
    struct SCase {
        float specialTimer;
        float highest;
    };
    // Battle parameter 64 sets a length of 64 s. At 10.0 there are 54 s left and the zoom runs to
    // 1.0; at 34.5 there are 29.5 s left, inside the last 30, and it restarts at 0.65.
    for (const SCase c : {SCase{10.0f, 1.0f}, SCase{34.5f, 0.65f}}) {
        target.specialTimer = c.specialTimer;
        ASSERT_EQ(AddObjectiveText(panel, &block, 0, 0, "Stop him", 0), 0);
        // Lets the strip finish its 0.5 s slide, since the zoom stands at zero until then.
        Run(0.6f);
        float highest = 0.0f;
        int restarts = 0;
        float last = panel->GetRecord().iconTime;
        // Sixty steps of 0.05 s make 3 s, enough for at least two restarts at either pace. The
        // time falls only when the zoom restarts, so a drop counts as one.
        for (int step = 0; step < 60; ++step) {
            Run(0.05f);
            const float now = panel->GetRecord().iconTime;
            highest = std::max(highest, now);
            if (now < last) ++restarts;
            last = now;
        }
        // Samples are 0.05 s apart, so the highest one seen may miss the true peak by a step.
        EXPECT_NEAR(highest, c.highest, 0.051f) << c.specialTimer;
        EXPECT_GE(restarts, 2) << c.specialTimer;
        RemoveObjectiveText(panel, &block, 0);
        Run(1.0f);
    }
    // The data pointer is cleared before the table is destroyed, as params is a local vector of
    // this test.
    if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
    CBattleParamTable::Destroy();
}

TEST_F(ObjectivePanelTest, InitPlacesThePanelAndReleaseEmptiesIt) {
    auto* other = NewUiObject<CHudObjectivePanelWidget>();
    ASSERT_NE(other, nullptr);
    // Zero slots are refused, and the same object can still be initialised properly afterwards.
    EXPECT_EQ(other->Init(0, 0), 0);
    ASSERT_EQ(other->Init(2, 0), 1);
    EXPECT_EQ(other->x, 876);
    EXPECT_EQ(other->y, 433);
    ASSERT_NE(other->GetRing(), nullptr);
    // The ring has one record for each of the two frame slots, and the second also starts without
    // a current objective.
    EXPECT_EQ(other->GetRing()[1].currentIndex, SObjectiveRecord::kNoIndex);
    EXPECT_EQ(other->AddText(0, 0, "Shown", 0), 0);
    // Release empties the texts, the index and the ring but keeps the object readable. It still
    // has to be deleted, or the byte count in TearDown would not match.
    other->Release();
    EXPECT_EQ(other->GetRing(), nullptr);
    EXPECT_EQ(other->slotCount, 0);
    EXPECT_STREQ(other->GetRecord().texts[0], "");
    EXPECT_EQ(other->GetCurrentIndex(), SObjectiveRecord::kNoIndex);
    EXPECT_EQ(other->GetRecord().state, SObjectiveRecord::kStateClosing);
    DeleteUiObject(other);
}

}  // namespace
