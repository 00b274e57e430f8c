/*
 * Builds message tables and comic scripts in memory with the content writers, sometimes damages
 * the bytes, and reads them back through the comic classes. The table tests go through the
 * layout's message reader. The script tests start with single commands and the element requests
 * built from them, then load whole scripts into an event player and look at the page groups and
 * preload lists that loading leaves behind. Scripts loaded into a player stay owned by the test's
 * own vector.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/content/comic_script_writer.h"
#include "ui/comic/comic_event_player.h"
#include "ui/comic/comic_script_runner.h"
#include "ui/comic/layout_2d.h"

namespace comic_test {
namespace {

// Overwrites four bytes in place, lowest byte first, so 5000 (0x1388) is stored as 88 13 00 00.
// The vector is never grown: at + 4 must not exceed its size.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes[at++] = static_cast<std::uint8_t>(value >> shift);
}

TEST(MessageTable, RoundTripsThroughWriterAndReader) {
    const std::vector<std::string> texts = {"First line.", "", "Zweite Zeile \xC3\xA4."};
    const std::vector<std::uint8_t> image = content::WriteMessageTable(texts);
    C2DLayout window;
    window.ReadMessageTable(image.data(), static_cast<std::uint32_t>(image.size()));
    ASSERT_EQ(window.messageCount, 3);
    // The empty middle text still takes an entry, which keeps the third text at index 2, and its
    // two-byte UTF-8 letter has to come back unchanged. The std::string operand makes this a
    // comparison of contents, not of pointers.
    for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(window.GetMessage(static_cast<std::int32_t>(k)), texts[k]);
    EXPECT_STREQ(window.GetMessage(3), "");
    EXPECT_STREQ(window.GetMessage(-1), "");
}

TEST(MessageTable, BadEntriesReadAsTheEmptyText) {
    std::vector<std::uint8_t> image = content::WriteMessageTable({"kept", "outside", "cut"});
    // Byte 12 is the first word of entry 1, after the four-byte count and one eight-byte entry.
    // The new value points 40 bytes past the image, so that entry alone must turn empty while
    // entry 0 stays readable.
    PutU32(image, 4 + 8 * 1, static_cast<std::uint32_t>(image.size()) + 40);
    // The last text loses its terminator: it would run off the file's end.
    image.pop_back();
    C2DLayout window;
    window.ReadMessageTable(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_STREQ(window.GetMessage(0), "kept");
    EXPECT_STREQ(window.GetMessage(1), "");
    EXPECT_STREQ(window.GetMessage(2), "");

    // A count beyond the pointer array is cut to it; entries past the file's end read as empty.
    std::vector<std::uint8_t> huge = content::WriteMessageTable({"one"});
    PutU32(huge, 0, 5000);
    // The window is reused on purpose of the check below: message 0 has to change from "kept" to
    // "one".
    window.ReadMessageTable(huge.data(), static_cast<std::uint32_t>(huge.size()));
    EXPECT_EQ(window.messageCount, static_cast<std::int32_t>(kMessageTableLimit));
    EXPECT_STREQ(window.GetMessage(0), "one");
    EXPECT_STREQ(window.GetMessage(2047), "");
}

TEST(ComicScript, ACountBeyondTheFileIsCutToTheCommandsPresent) {
    std::vector<std::uint8_t> script = content::WriteComicScript(
        {content::ComicCommand(kComicMessage, {1, 2, 3}), content::ComicCommand(kComicWait, {30})});
    PutU32(script, 0, 1000);
    const auto size = static_cast<std::uint32_t>(script.size());
    ASSERT_EQ(ComicCommandCount(script.data(), size), 2u);
    EXPECT_EQ(ReadComicCommand(script.data(), size, 1).words[0], kComicWait);
    EXPECT_EQ(ReadComicCommand(script.data(), size, 1).words[1], 30);
    // One past the last command reads a zero type word, which is also the type of the picture
    // panel case below, so a loop over commands has to stop at the count.
    EXPECT_EQ(ReadComicCommand(script.data(), size, 2).words[0], 0);
    EXPECT_EQ(ComicCommandCount(script.data(), 15), 0u);
    // Only whole commands count: without its last byte the second command is gone and the first
    // remains.
    EXPECT_EQ(ComicCommandCount(script.data(), size - 1), 1u);
}

TEST(ComicScript, ElementRequestsFollowTheCommandType) {
    struct SCase {
        const char* name;
        SComicCommand command;
        std::int32_t source, category, index, motion, anchor, swap, followUp;
        std::uint32_t flags;
    };
    // The listed parameters become words 1 to 8, after the type in word 0. Word 4 gives the index
    // and word 5 the flags, but words 6 to 8 depend on the type. In an inset picture 25, 3, 4 are
    // motion, anchor and follow-up; a picture panel uses only the 25, and an inset movie has its
    // anchor in word 6.
    const SCase cases[] = {
        {"picture panel", content::ComicCommand(0, {1, 2, 0, 5, 0x002, 25, 3, 4}), 0, 0, 5, 25, 0, -1, 0, 0x002},
        {"movie panel", content::ComicCommand(1, {1, 2, 0, 3, 0x001, 90}), 1, 0, 3, 0, 0, -1, 0, 0x001},
        {"inset picture", content::ComicCommand(2, {1, 2, 0, 6, 0x200, 25, 3, 4}), 0, 1, 6, 25, 3, -1, 4, 0x200},
        // An inset movie's number is 8 past its word: word 8 names movie 16, which no comic has.
        {"inset movie", content::ComicCommand(3, {1, 2, 0, 8, 0, 2, 90}), 1, 1, 16, 0, 2, -1, 0, 0},
        {"background, side tails", content::ComicCommand(4, {-1, 0, 0, 2, 0x002, 17, 7, 0}), 0, 2, 2, 17, 0, 7, 0,
         0x002 | 0x2800},
        {"background, top tails", content::ComicCommand(4, {-1, 0, 0, 2, 0x004, 0, -1, 1}), 0, 2, 2, 0, 0, -1, 0,
         0x004 | 0x1400},
        {"background, plain", content::ComicCommand(4, {-1, 0, 0, 2, 0x001, 0, -1, 1}), 0, 2, 2, 0, 0, -1, 0,
         0x001 | 0x3C00},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SComicElementRequest request = BuildElementRequest(c.command);
        EXPECT_EQ(request.source, c.source);
        EXPECT_EQ(request.category, c.category);
        EXPECT_EQ(request.index, c.index);
        EXPECT_EQ(request.motionKind, c.motion);
        EXPECT_EQ(request.anchor, c.anchor);
        // Only the background cases take this from word 7; the other types must report -1, since 0
        // could be a picture index.
        EXPECT_EQ(request.swapPicture, c.swap);
        EXPECT_EQ(request.followUpKind, c.followUp);
        // Backgrounds add tail bits to word 5: 0x002 brings 0x2800, 0x004 brings 0x1400, and the
        // plain case gets both, 0x3C00. The other types pass word 5 through unchanged.
        EXPECT_EQ(request.flags, c.flags);
        EXPECT_EQ(request.scale, 1.0f);
    }
}

// The groups a script's page commands form, as the element indices of each group.
std::vector<std::vector<std::int32_t>> GroupsOf(const std::vector<SComicCommand>& commands) {
    std::vector<std::uint8_t> script = content::WriteComicScript(commands);
    CComicEventPlayer player;
    // Loading alone forms the groups; no update has to run before they are read.
    player.script.LoadImage(script.data(), static_cast<std::uint32_t>(script.size()), nullptr);
    std::vector<std::vector<std::int32_t>> groups;
    for (std::int32_t g = 0; g < player.page.groupCount; ++g) {
        groups.emplace_back();
        for (std::int32_t i = 0; i < player.page.groupSizes[g]; ++i) groups.back().push_back(player.page.groups[g][i].index);
    }
    // The bytes belong to the local vector, so the player gives up its file pointer before it is
    // destroyed.
    player.script.file = nullptr;
    return groups;
}

TEST(ComicScript, CommandGroupsFollowTheGroupingRules) {
    using content::ComicCommand;
    auto picture = [](std::int32_t index) { return ComicCommand(kComicPicturePanel, {0, 0, 0, index}); };
    auto movie = [](std::int32_t index) { return ComicCommand(kComicMoviePanel, {0, 0, 0, index}); };
    auto background = [](std::int32_t index, std::int32_t option) {
        return ComicCommand(kComicBackground, {-1, 0, 0, index, 0, 0, -1, option});
    };
    const SComicCommand message = ComicCommand(kComicMessage, {0});
    // With the offset of 8 this would be movie 9, yet case 4 expects 9 in neither group: the
    // second group starts with index 0 again.
    const SComicCommand insetMovie = ComicCommand(kComicInsetMovie, {0, 0, 0, 1});
    struct SCase {
        const char* name;
        std::vector<SComicCommand> commands;
        std::vector<std::vector<std::int32_t>> groups;
    };
    // Commands that open no panel leave no index, as the message in the first case shows. A
    // background with option 0 is not listed either, but it takes the movie's place, so picture 0
    // stays alone and movie 1 opens the next group. Six panels fill a group, which sends picture 6
    // to a second one.
    const std::vector<SCase> cases = {
        {"1: pictures join one page", {picture(0), message, picture(1), picture(2)}, {{0, 1, 2}}},
        {"2: a second movie starts a new page", {movie(0), picture(1), movie(2), picture(3)}, {{0, 1}, {2, 3}}},
        {"3: a background of its own page closes the list and stands alone",
         {picture(0), background(9, 1), picture(1)}, {{0}, {9}, {1}}},
        {"3: a background set first counts as the page's movie", {background(9, 0), picture(0), movie(1), picture(2)},
         {{0}, {1, 2}}},
        {"4: an inset movie after a pending movie splits the page",
         {movie(0), insetMovie, picture(1), picture(2)}, {{0}, {0, 1, 2}}},
        {"5: a seventh panel starts a new page",
         {picture(0), picture(1), picture(2), picture(3), picture(4), picture(5), picture(6)},
         {{0, 1, 2, 3, 4, 5}, {6}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupsOf(c.commands), c.groups);
    }
}

TEST(ComicScript, LoadListsMoviesSpeakersAndVoicesOnce) {
    using content::ComicCommand;
    std::vector<std::uint8_t> script = content::WriteComicScript({
        ComicCommand(kComicMoviePanel, {4, 7, 0, 3}),
        ComicCommand(kComicInsetMovie, {5, 7, 0, 5}),
        // Word 8 names movie 16, which is not preloaded.
        ComicCommand(kComicInsetMovie, {6, 0xFFFF, 0, 8}),
        ComicCommand(kComicMessage, {4, 290}),
        ComicCommand(kComicMessage, {-1, 12}),
    });
    CComicEventPlayer player;
    player.script.LoadImage(script.data(), static_cast<std::uint32_t>(script.size()), nullptr);
    // Panel movie 3 keeps its number and inset word 5 becomes 5 + 8 = 13.
    EXPECT_EQ(player.movies.preloadCount, 2);
    EXPECT_EQ(player.movies.preload[0], 3);
    EXPECT_EQ(player.movies.preload[1], 13);
    // Speaker 7 appears in two commands but is listed once, 0xFFFF adds nobody, and the first
    // message's 290 is left out, so 12 comes second.
    EXPECT_EQ(player.window.speakerListCount, 2);
    EXPECT_EQ(player.window.speakerList[0], 7);
    EXPECT_EQ(player.window.speakerList[1], 12);
    // Voices come from word 1 plus 701: 4, 5 and 6 give 705, 706 and 707. The first message
    // repeats voice 4 and adds nothing, and -1 means no voice.
    EXPECT_EQ(player.voiceCue.preloadCount, 3);
    EXPECT_EQ(player.voiceCue.preload[0], 705);
    EXPECT_EQ(player.voiceCue.preload[2], 707);
    player.script.file = nullptr;
}

}  // namespace
}  // namespace comic_test
