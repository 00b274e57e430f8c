#include "game/scene/event_scene_files.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "tools/content/event_scene_writer.h"

namespace {

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> Section(std::int32_t frame) {
    const content::SEventRecordSpec records[] = {content::AtTimeRecord(frame)};
    return content::WriteEventStream(records);
}

TEST(SceneFile, LocatesEachStreamUpToTheNext) {
    const std::vector<std::vector<std::uint8_t>> streams{Section(0), Section(5)};
    const std::vector<std::uint8_t> file = content::WriteEventSceneFile(streams);
    SSceneStreamSpan spans[3];
    EXPECT_EQ(LocateSceneStreams(file.data(), static_cast<std::uint32_t>(file.size()), spans), 2);
    ASSERT_NE(spans[0].data, nullptr);
    EXPECT_EQ(spans[0].size, streams[0].size());
    EXPECT_EQ(std::memcmp(spans[1].data, streams[1].data(), streams[1].size()), 0);
    EXPECT_EQ(spans[2].data, nullptr);
}

TEST(SceneFile, BadEntriesLeaveTheirStreamsMissing) {
    const std::vector<std::vector<std::uint8_t>> streams{Section(0), Section(5), Section(9)};
    constexpr std::uint32_t kTenFromTheEnd = 0xFFFFFFFFu;
    struct SCase {
        const char* what;
        std::uint32_t field;  // byte offset of the word changed
        std::uint32_t value;
        std::int32_t count;
        int missing;  // -1: all
    };
    const SCase cases[] = {
        {"offset past the end", 4 + 8, 100000, 3, 1},
        {"a section shorter than its header", 4 + 16, kTenFromTheEnd, 3, 2},
        {"a count whose table leaves the file", 0, 0x40000000u, 0, -1},
    };
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> file = content::WriteEventSceneFile(streams);
        PutU32(file, c.field, c.value == kTenFromTheEnd ? static_cast<std::uint32_t>(file.size()) - 10 : c.value);
        SSceneStreamSpan spans[3];
        const std::int32_t count = LocateSceneStreams(file.data(), static_cast<std::uint32_t>(file.size()), spans);
        EXPECT_EQ(count, c.count) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(spans[k].data == nullptr, c.missing < 0 || c.missing == k) << c.what << " stream " << k;
    }
}

TEST(CaptionTexts, StringsInsideAndTerminated) {
    const std::vector<std::string> texts{"Hold the gate.", "", "Onward!"};
    std::vector<std::uint8_t> file = content::WriteCaptionTexts(texts);
    const char* strings[SCaptionTextLayout::kMaxTexts];
    ASSERT_EQ(ReadCaptionTexts(file.data(), static_cast<std::uint32_t>(file.size()), strings), 1);
    EXPECT_STREQ(strings[0], "Hold the gate.");
    EXPECT_STREQ(strings[2], "Onward!");
    EXPECT_STREQ(strings[3], "") << "past the count";

    // The last string loses its terminator; the second points outside the file.
    file.pop_back();
    PutU32(file, 4 + 8 + 4, 5000);
    ASSERT_EQ(ReadCaptionTexts(file.data(), static_cast<std::uint32_t>(file.size()), strings), 1);
    EXPECT_STREQ(strings[0], "Hold the gate.");
    EXPECT_STREQ(strings[1], "");
    EXPECT_STREQ(strings[2], "");
}

TEST(CaptionTexts, LimitsOnCountAndSize) {
    std::vector<std::string> many(1100, "x");
    std::vector<std::uint8_t> file = content::WriteCaptionTexts(many);
    const char* strings[SCaptionTextLayout::kMaxTexts];
    ASSERT_EQ(ReadCaptionTexts(file.data(), static_cast<std::uint32_t>(file.size()), strings), 1);
    EXPECT_STREQ(strings[1023], "x");

    file.resize(SCaptionTextLayout::kMaxBytes + 1);
    EXPECT_EQ(ReadCaptionTexts(file.data(), static_cast<std::uint32_t>(file.size()), strings), 0);
    EXPECT_STREQ(strings[0], "");
}

TEST(CaptionTiming, EntriesWithinTheFile) {
    const content::SCaptionEntrySpec entries[] = {{10, 120, 0, 1, 30}, {200, 60, 4, 0, 0}};
    std::vector<std::uint8_t> file = content::WriteCaptionTiming(entries);
    ASSERT_EQ(CountCaptionEntries(file.data(), static_cast<std::uint32_t>(file.size())), 2);
    const SCaptionEntry first = ReadCaptionEntry(file.data(), 0);
    EXPECT_EQ(first.durationFrames, 120u);
    EXPECT_EQ(first.hold, 1u);
    EXPECT_EQ(first.delayFrames, 30u);
    EXPECT_EQ(ReadCaptionEntry(file.data(), 1).textIndex, 4u);
    file.pop_back();
    EXPECT_EQ(CountCaptionEntries(file.data(), static_cast<std::uint32_t>(file.size())), -1);
    EXPECT_EQ(CountCaptionEntries(file.data(), 15), -1);
}

TEST(PlacementMarkers, GroupsCopiedAndLimitsRefused) {
    const std::vector<std::vector<content::SPlacementMarkerSpec>> groups{
        {{1000, 0, 2000, 90}, {-50, 10, 30, 180}}, {{7, 8, 9, 45}, {1, 2, 3, 0}}};
    const std::vector<std::uint8_t> file = content::WritePlacementMarkers(groups);
    SPlacementMarkerTable table;
    ASSERT_EQ(ReadPlacementMarkers(file.data(), static_cast<std::uint32_t>(file.size()), &table), 1);
    EXPECT_EQ(table.groupCount, 2u);
    EXPECT_EQ(table.groups[0].markers[1].yaw, 180);
    EXPECT_EQ(table.groups[1].markers[0].z, 9);

    const std::vector<std::vector<content::SPlacementMarkerSpec>> tooManyGroups(32);
    const std::vector<std::uint8_t> wide = content::WritePlacementMarkers(tooManyGroups);
    EXPECT_EQ(ReadPlacementMarkers(wide.data(), static_cast<std::uint32_t>(wide.size()), &table), 0);

    std::vector<std::vector<content::SPlacementMarkerSpec>> tooManyMarkers{
        {}, std::vector<content::SPlacementMarkerSpec>(16)};
    tooManyMarkers[0].push_back({5, 5, 5, 5});
    const std::vector<std::uint8_t> deep = content::WritePlacementMarkers(tooManyMarkers);
    EXPECT_EQ(ReadPlacementMarkers(deep.data(), static_cast<std::uint32_t>(deep.size()), &table), 0);
    EXPECT_EQ(table.groupCount, 1u) << "the groups before the bad one are kept";
    EXPECT_EQ(table.groups[0].markers[0].x, 5);

    std::vector<std::uint8_t> cut = file;
    cut.resize(cut.size() - 1);
    EXPECT_EQ(ReadPlacementMarkers(cut.data(), static_cast<std::uint32_t>(cut.size()), &table), 0);
    EXPECT_EQ(table.groupCount, 1u);
}

}  // namespace
