#include "game/scene/event_command_stream.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "tools/content/event_scene_writer.h"

namespace {

using content::AtTimeRecord;
using content::EndSceneRecord;
using content::IntOperand;
using content::SEventRecordSpec;

constexpr std::uint16_t kShowCharacters = 50;  // play pass
constexpr std::uint16_t kPlaySound = 200;      // advance pass
constexpr std::uint16_t kStopSound = 110;      // advance and post-skip passes
constexpr std::uint16_t kPlaceUnit = 250;      // play and skip passes
constexpr std::uint16_t kSpawnCharacter = 30;  // setup pass

SEventRecordSpec Command(std::uint16_t code, std::int32_t tag) {
    return {code, {IntOperand(tag)}};
}

std::vector<std::string> TakeNames() {
    std::vector<std::string> names;
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}

class EventCommandStreamTest : public ::testing::Test {
protected:
    void Load(const std::vector<SEventRecordSpec>& records) {
        section = content::WriteEventStream(records, 2);
        reader.Reset();
        reader.image = section.data();
        reader.imageSize = static_cast<std::uint32_t>(section.size());
        ASSERT_EQ(reader.Parse(), 1);
        stream.Reset();
        stream.Bind(&reader, &scene, nullptr);
        TakeSeamCalls();
    }

    std::vector<std::uint8_t> section;
    CEventStreamReader reader;
    CEventCommandStream stream;
    CEventScene scene;
};

TEST(EventCommandCodes, TableOrderAndMisses) {
    EXPECT_EQ(CEventCommandStream::CodeAt(0), 10040);
    EXPECT_EQ(CEventCommandStream::CodeAt(1), 10);
    EXPECT_EQ(CEventCommandStream::CodeAt(2), 20);
    EXPECT_EQ(CEventCommandStream::CodeAt(91), 960);
    for (const std::uint16_t absent : {230, 260, 280, 390, 440, 9999})
        EXPECT_EQ(CEventCommandStream::IndexOfCode(absent), 0) << absent;
    std::uint16_t previous = 0;
    for (std::int32_t i = 1; i < CEventCommandStream::kCodeCount; ++i) {
        EXPECT_GT(CEventCommandStream::CodeAt(i), previous);
        previous = CEventCommandStream::CodeAt(i);
        EXPECT_EQ(CEventCommandStream::IndexOfCode(previous), i);
    }
}

TEST_F(EventCommandStreamTest, MarkersMakeCommandsDueOncePerPass) {
    Load({AtTimeRecord(0), Command(kShowCharacters, 1), Command(kPlaySound, 1), AtTimeRecord(30),
          Command(kShowCharacters, 2), Command(kPlaySound, 2), EndSceneRecord()});
    EXPECT_EQ(stream.Play(0), 1);
    EXPECT_EQ(stream.Advance(), 1);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"ShowCharacters", "PlaySound"}));
    for (std::int32_t frame = 1; frame < 30; ++frame) {
        EXPECT_EQ(stream.Play(frame), 1);
        EXPECT_EQ(stream.Advance(), 1);
    }
    EXPECT_TRUE(TakeNames().empty());
    EXPECT_EQ(stream.Play(30), 1);
    EXPECT_EQ(stream.Advance(), 0) << "EndScene ends the advance pass";
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"ShowCharacters", "PlaySound"}));
    EXPECT_EQ(scene.endFrame, 30);
}

TEST_F(EventCommandStreamTest, AJumpRunsEveryPassedMarkerInOrder) {
    Load({AtTimeRecord(0), AtTimeRecord(30), Command(kPlaySound, 1), AtTimeRecord(60), Command(kStopSound, 2),
          AtTimeRecord(90), Command(kPlaySound, 3)});
    stream.Play(10);
    stream.Advance();
    EXPECT_TRUE(TakeNames().empty());
    stream.Play(75);
    EXPECT_EQ(stream.Advance(), 1);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlaySound", "StopSound"}));
    EXPECT_EQ(stream.nextFrame, 90);
}

TEST_F(EventCommandStreamTest, PlayTwiceRunsTwiceAndLatestFrameOnlyGrows) {
    Load({AtTimeRecord(0), Command(kShowCharacters, 1), AtTimeRecord(50)});
    stream.Play(20);
    stream.Play(20);
    stream.Play(5);
    EXPECT_EQ(TakeNames().size(), 3u);
    EXPECT_EQ(stream.latestFrame, 20);
}

TEST_F(EventCommandStreamTest, FailedOperandsStopEachPassWhereItShould) {
    const SEventRecordSpec bad{kShowCharacters, {{2, 7}}};
    Load({AtTimeRecord(0), bad, Command(kShowCharacters, 1), Command(kPlaySound, 1)});
    EXPECT_EQ(stream.Play(0), 0);
    EXPECT_TRUE(TakeNames().empty());
    // The play pass does not rewind: the advance pass goes on after the failed record.
    EXPECT_EQ(stream.commandIndex, 2);
    EXPECT_EQ(stream.Advance(), 0) << "the commands ran out";
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlaySound"}));
}

TEST_F(EventCommandStreamTest, ShortOperandKeepsThePresetUpperHalf) {
    Load({{kShowCharacters, {content::ShortOperand(5), IntOperand(-3), content::FloatOperand(1.5f), {2, 0}}}});
    SEventCommand command;
    command.header = reader.commands;
    command.operandCount = 4;
    std::int32_t index = 0;
    std::int32_t value = 0;
    ASSERT_EQ(stream.ReadInt(&value, command, index, -1), 1);
    EXPECT_EQ(value, -65531);
    ASSERT_EQ(stream.ReadInt(&value, command, index, -1), 1);
    EXPECT_EQ(value, -3);
    float number = 0;
    ASSERT_EQ(stream.ReadFloat(&number, command, index), 1);
    EXPECT_EQ(number, 1.5f);
    EXPECT_EQ(stream.ReadInt(&value, command, index), 0) << "kind 2";
    EXPECT_EQ(index, 3);
    index = 4;
    EXPECT_EQ(stream.ReadInt(&value, command, index), 0) << "no fifth operand";
}

TEST_F(EventCommandStreamTest, CursorMovesToEachRecordsEnd) {
    // A marker with a third operand, an unknown code read as a marker, and code 120 that no pass handles.
    Load({{10040, {IntOperand(0), IntOperand(0), IntOperand(kPlaySound)}},
          Command(kPlaySound, 1),
          {120, {IntOperand(1), IntOperand(2), IntOperand(3)}},
          {12345, {IntOperand(40), IntOperand(0)}},
          Command(kPlaySound, 2)});
    EXPECT_EQ(stream.Play(0), 1);
    EXPECT_EQ(stream.Advance(), 1);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlaySound"}));
    EXPECT_EQ(stream.nextFrame, 40);
    stream.Play(40);
    EXPECT_EQ(stream.Advance(), 0);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlaySound"}));
}

TEST_F(EventCommandStreamTest, SkipRestoresAndPostSkipConsumes) {
    Load({AtTimeRecord(0), Command(kPlaceUnit, 1), AtTimeRecord(100), Command(kPlaceUnit, 2),
          Command(kStopSound, 3), Command(kPlaySound, 4), EndSceneRecord(), Command(kPlaceUnit, 5)});
    stream.Play(0);
    stream.Advance();
    TakeNames();
    EXPECT_EQ(stream.Skip(), 0);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlaceUnit"})) << "stops at EndScene";
    EXPECT_EQ(scene.endFrame, 100) << "the marker in force when the skip began";
    EXPECT_EQ(stream.commandIndex, 3);
    EXPECT_EQ(stream.PostSkip(), 0);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"StopSound"}));
    EXPECT_EQ(stream.commandIndex, 7);
}

TEST_F(EventCommandStreamTest, SetupPassRunsAllThenRewinds) {
    scene.segmentIndex = 5;
    Load({AtTimeRecord(0), Command(kSpawnCharacter, 1), {20, {}}, AtTimeRecord(60), Command(kSpawnCharacter, 2),
          EndSceneRecord(), Command(kShowCharacters, 1)});
    EXPECT_EQ(stream.RunSetupPass(), 1);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"SpawnCharacter", "SpawnCharacter"}));
    EXPECT_EQ(scene.endFrame, 60);
    EXPECT_EQ(scene.segmentIndex, 0);
    EXPECT_EQ(stream.commandIndex, 0);
    EXPECT_EQ(stream.cursor, reader.commands);
    EXPECT_EQ(stream.nextFrame, 0);
}

TEST_F(EventCommandStreamTest, ImmediatePassIgnoresTime) {
    Load({AtTimeRecord(500), {170, {IntOperand(3)}}, {640, {IntOperand(1)}}, Command(kPlaySound, 1),
          EndSceneRecord(), {170, {IntOperand(4)}}});
    EXPECT_EQ(stream.RunImmediatePass(), 0);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlayBgm", "SetCharacterPattern"}));
    EXPECT_EQ(scene.endFrame, 500);
}

TEST_F(EventCommandStreamTest, RecordsOutsideTheSectionEndTheStream) {
    Load({AtTimeRecord(0), Command(kPlaySound, 1), Command(kPlaySound, 2)});
    // The last record's operand count runs past the section's end (its auxiliary table is 20 bytes).
    section[section.size() - 20 - 12 + 1] = 200;
    EXPECT_EQ(stream.Advance(), 0);
    EXPECT_EQ(TakeNames(), (std::vector<std::string>{"PlaySound"}));
    EXPECT_EQ(stream.commandIndex, stream.commandCount);
}

TEST(EventStreamReader, RefusesBadHeaders) {
    const std::vector<SEventRecordSpec> records{AtTimeRecord(0)};
    struct SCase {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t keep;  // bytes kept, 0 for all
    };
    // The section: a 28-byte header, a 20-byte marker and a 12-byte auxiliary table of one entry.
    const SCase cases[] = {
        {"magic", 0, 0x48, 0},
        {"version", 2, 2, 0},
        {"command area past the end", 16, 200, 0},
        {"aux table past the end", 26, 200, 0},
        {"aux entries cut off", 0, 0x47, 56},
        {"shorter than a header", 0, 0x47, 20},
    };
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> section = content::WriteEventStream(records, 1);
        ASSERT_EQ(section.size(), 60u);
        section[c.at] = c.value;
        if (c.keep != 0) section.resize(c.keep);
        CEventStreamReader reader;
        reader.image = section.data();
        reader.imageSize = static_cast<std::uint32_t>(section.size());
        EXPECT_EQ(reader.Parse(), 0) << c.what;
        EXPECT_EQ(reader.commands, nullptr) << c.what;
    }
}

}  // namespace
