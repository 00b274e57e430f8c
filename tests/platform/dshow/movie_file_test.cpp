/*
 * Writes small movies with the content writer, damages their bytes in chosen ways and opens them
 * through the fixture's graph to see how the source filter answers. A damaged file has to fail
 * with the same code as a missing one, so the cases are told apart by the text of LoadFailure. The
 * byte helpers find their places by searching for known patterns, so they depend on the layout the
 * writer produces. Further tests cover path lookup and playing to the end under the hand-stepped
 * clock, and the last one checks which descriptions the writer refuses.
 */
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dshow/dshow_local.h"
#include "platform/media/media_headless.h"
#include "tests/platform/dshow/movie_graph_fixture.h"
#include "tools/content/movie_writer.h"

namespace dshow_test {
namespace {

using namespace dshow;

using CBytes = std::vector<std::uint8_t>;

// Every place the file states the picture size (width, height), changed to an absurd width.
CBytes WithHugeWidth(CBytes bytes, int width, int height) {
    // Width and height are sought as one eight-byte pair, because a lone 64 could turn up
    // anywhere. Only the width is then overwritten and the height stays.
    const std::uint32_t size[2] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const std::uint32_t huge = 0x00FFFFFF;
    // The search moves a byte at a time since the fields need not be aligned. Adding on the left
    // of the comparison keeps a file shorter than the pair from wrapping the unsigned size.
    for (std::size_t at = 0; at + sizeof(size) <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, size, sizeof(size)) == 0) std::memcpy(bytes.data() + at, &huge, 4);
    }
    return bytes;
}

// Where the writer's data packets start: 3200 bytes each, every one beginning 0x82 0 0.
std::vector<std::size_t> DataPackets(const CBytes& bytes) {
    constexpr std::size_t kPacketSize = 3200;
    const auto startsPacket = [&](std::size_t at) {
        // The length test comes first, so the three byte reads stay inside the data; it also ends
        // a chain at the end of the file.
        return at + kPacketSize <= bytes.size() && bytes[at] == 0x82 && bytes[at + 1] == 0 &&
               bytes[at + 2] == 0;
    };
    // Three matching bytes can occur by chance, so a start counts only when at least four packets
    // follow one another exactly 3200 bytes apart. The result is empty when there is no such
    // chain.
    for (std::size_t first = 0; first < bytes.size(); ++first) {
        std::vector<std::size_t> starts;
        for (std::size_t at = first; startsPacket(at); at += kPacketSize) starts.push_back(at);
        if (starts.size() >= 4) return starts;
    }
    return {};
}

// The stated play duration moved by `change`: in the writer's files it lies two 64-bit fields before the
// preroll, 3,100 ms.
CBytes WithDurationChangedBy(CBytes bytes, REFERENCE_TIME change) {
    const std::uint64_t preroll = 3100;
    // Starting at 16 keeps the duration, read 16 bytes before the preroll, inside the buffer.
    for (std::size_t at = 16; at + sizeof(preroll) <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, &preroll, sizeof(preroll)) != 0) continue;
        std::uint64_t duration = 0;
        std::memcpy(&duration, bytes.data() + at - 16, sizeof(duration));
        // A negative change works too: it wraps as an unsigned number, so adding -20,000,000 takes
        // two seconds off the stated value.
        duration += change;
        std::memcpy(bytes.data() + at - 16, &duration, sizeof(duration));
        // Only the first match is the header field; a later 3100 in the data must stay as it is.
        break;
    }
    return bytes;
}

// The fixed seed gives the same bytes on every run. The top byte of the state is used because the
// low bits of such a generator repeat after very few steps.
CBytes Noise(std::size_t size) {
    CBytes bytes(size);
    std::uint32_t seed = 12345;
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// One way to spoil a movie: a function from the whole file to the damaged one, and a piece of text
// that the source's failure message must contain.
struct SDamage {
    const char* name;
    std::function<CBytes(const CBytes&)> damage;
    const char* failure;
};

TEST_F(MovieGraphTest, AMissingFileFailsAsNotFound) {
    // The first three characters of a path that was just written are its drive prefix, so the
    // drive is a real one and only the folders below it are missing.
    EXPECT_EQ(Open(GamePath(WriteTestFile("present.wmv", {})).substr(0, 3) + L"no\\such\\movie.wmv"),
              kMovieFileNotFound);
}

// Whatever is wrong with the file, the load fails like a missing file and says where; nothing reads past
// the end of the data (the sanitizer watches). The sound runs past the pictures so that the last data
// packets hold sound only, and a whole packet is a small part of the file.
TEST_F(MovieGraphTest, AShortOrCorruptFileFailsToLoad) {
    // Thirty pictures at 30 a second last one second, against five seconds of sound.
    auto desc = MakeMovie(64, 48, 30);
    desc.samples = MakeSound(5.0);
    const CBytes movie = content::WriteMovie(desc);
    const std::vector<std::size_t> packets = DataPackets(movie);
    // Cases below index packets 1 and 2 and the last one, so an empty list has to stop the test
    // here.
    ASSERT_GE(packets.size(), 4u);
    const auto cut = [](std::size_t size) {
        // The size is captured by value because the inner function runs long after this call has
        // returned. It must not exceed the length of the movie.
        return [size](const CBytes& bytes) { return CBytes(bytes.begin(), bytes.begin() + size); };
    };
    const SDamage cases[] = {
        {"empty", [](const CBytes&) { return CBytes(); }, "does not open"},
        {"a few bytes", cut(16), "does not open"},
        {"header cut", cut(300), "does not open"},
        {"half the data", cut(movie.size() / 2), "no stated duration"},
        {"last packet cut", cut(packets.back() + 1000), "cut short"},
        {"last packet missing", cut(packets.back()), "cut short"},
        {"stated duration too long",
         [](const CBytes& bytes) { return WithDurationChangedBy(bytes, 2 * kSecond); },
         "ends before the stated duration"},
        {"stated duration too short",
         [](const CBytes& bytes) { return WithDurationChangedBy(bytes, -2 * kSecond); },
         "outside the stated duration"},
        {"packets swapped",
         [&](const CBytes& bytes) {
             CBytes damaged = bytes;
             // Trades the second packet with the third. Both spans are 3200 bytes and do not
             // overlap, as swap_ranges requires.
             std::swap_ranges(damaged.begin() + packets[1], damaged.begin() + packets[2],
                              damaged.begin() + packets[2]);
             return damaged;
         },
         "run backwards"},
        {"not a movie",
         [](const CBytes&) { return CBytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'}; },
         "does not open"},
        {"noise", [](const CBytes&) { return Noise(8192); }, "does not open"},
        {"header id zeroed",
         [](const CBytes& bytes) {
             CBytes damaged = bytes;
             std::fill(damaged.begin(), damaged.begin() + 16, 0);
             return damaged;
         },
         "does not open"},
        {"absurd picture width", [](const CBytes& bytes) { return WithHugeWidth(bytes, 64, 48); },
         "out of range"},
    };
    for (const SDamage& test : cases) {
        SCOPED_TRACE(test.name);
        // The same file name serves every case; WriteTestFile truncates it, so no bytes of a
        // longer earlier case remain.
        EXPECT_EQ(Open(GamePath(WriteTestFile("damaged.wmv", test.damage(movie)))), kMovieFileNotFound);
        ASSERT_NE(source, nullptr);
        // LoadFailure is reached through the concrete class, not through IBaseFilter, hence the
        // cast.
        const auto* movieSource = dynamic_cast<CMovieSource*>(source);
        ASSERT_NE(movieSource, nullptr);
        EXPECT_NE(movieSource->LoadFailure().find(test.failure), std::string::npos)
            << movieSource->LoadFailure();
        IPin* output = nullptr;
        EXPECT_EQ(source->FindPin(L"Output", &output), VFW_E_NOT_FOUND);
        if (output != nullptr) output->Release();
        // The next Open overwrites the fixture's pointers, so this graph has to be released first.
        ReleaseGraph();
    }
    // The undamaged bytes load, which shows that the failures above came from the damage.
    EXPECT_EQ(Open(GamePath(WriteTestFile("whole.wmv", movie))), win32::S_OK);
}

// On a machine without the decoders' libraries a whole movie fails to load as a damaged one does.
TEST_F(MovieGraphTest, WithoutTheDecodersLibrariesAWholeMovieFailsToLoad) {
    const std::wstring path = GamePath(WriteTestFile("whole.wmv", content::WriteMovie(MakeMovie(32, 32, 5))));
    media::SetMediaLibraryMissingForTest(true);
    EXPECT_EQ(Open(path), kMovieFileNotFound);
    const auto* movieSource = dynamic_cast<CMovieSource*>(source);
    // The checks between the two switch calls do not use ASSERT, which would leave the test at
    // once and keep the libraries missing for the tests that follow.
    EXPECT_NE(movieSource, nullptr);
    if (movieSource != nullptr) {
        EXPECT_EQ(movieSource->LoadFailure(), "the movie libraries are missing");
    }
    ReleaseGraph();
    media::SetMediaLibraryMissingForTest(false);
    EXPECT_EQ(Open(path), win32::S_OK);
}

TEST_F(MovieGraphTest, GamePathsFindTheFileInAnyCaseWithEitherSeparator) {
    const std::string file = "FILE_DX9/MOVIE/pm000.wmv";
    const std::string host = WriteTestFile(file, content::WriteMovie(MakeMovie(32, 32, 2)));
    // Strips the 24 characters of the relative path and the separator before it, leaving the
    // movies folder. Only the part below that folder is then respelled.
    const std::wstring folder = GamePath(host.substr(0, host.size() - file.size() - 1));
    EXPECT_EQ(Open(folder + L"\\file_dx9/Movie\\PM000.WMV"), win32::S_OK);
    EXPECT_TRUE(sourceHasOutput);
}

TEST_F(MovieGraphTest, AMovieOfSoundOnlyHasNoOutputPinAndPlaysToItsEnd) {
    content::SMovieDesc desc;
    desc.samples = MakeSound(1.0);
    ASSERT_EQ(OpenMovie(desc, "sound.wmv"), win32::S_OK);
    EXPECT_FALSE(sourceHasOutput);
    EXPECT_EQ(renderer->checkCalls, 0);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), win32::S_OK);
    EXPECT_GE(duration, kSecond);
    EXPECT_LT(duration, kSecond + kSecond / 10);

    control->Run();
    ASSERT_TRUE(Step(duration / 2));
    EXPECT_EQ(Position(), duration / 2);
    EXPECT_TRUE(TakeEvents().empty());
    // The second step is the remainder, not another half, so an odd duration is not left one unit
    // short: 10,000,001 splits into 5,000,000 and 5,000,001.
    ASSERT_TRUE(Step(duration - duration / 2));
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});
    EXPECT_TRUE(renderer->Rendered().empty());
}

TEST_F(MovieGraphTest, AMovieWithSoundDeliversEveryPictureThenCompletes) {
    constexpr int kFrames = 30;
    auto desc = MakeMovie(64, 48, kFrames);
    desc.samples = MakeSound(1.0);
    ASSERT_EQ(OpenMovie(desc), win32::S_OK);
    EXPECT_TRUE(sourceHasOutput);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), win32::S_OK);
    control->Run();
    // Half a frame first, then whole frames, so each step lands in the middle of a picture's time,
    // where rounding of the time stamps cannot decide which picture is due.
    ASSERT_TRUE(Step(kSecond / 60));
    for (int frame = 1; frame < kFrames; ++frame) ASSERT_TRUE(Step(kSecond / 30));
    EXPECT_EQ(renderer->Rendered().size(), static_cast<std::size_t>(kFrames));
    ASSERT_TRUE(Step(duration - Position()));
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});
    const auto rendered = renderer->Rendered();
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(kFrames));
    // The count alone would miss a repeated or swapped picture; the blue level shows that each one
    // is in its place.
    for (int frame = 0; frame < kFrames; ++frame) {
        EXPECT_EQ(FrameOfPicture(SampleToPicture(rendered[frame], 64, 48)), frame);
    }
}

TEST(MovieWriter, RefusesWhatItCannotEncode) {
    const auto valid = MakeMovie(16, 16, 2);
    const struct {
        const char* name;
        std::function<void(content::SMovieDesc&)> change;
    } cases[] = {
        {"nothing to write", [](content::SMovieDesc& d) { d.frames.clear(); }},
        {"odd width", [](content::SMovieDesc& d) { d.width = 15; }},
        {"no height", [](content::SMovieDesc& d) { d.height = 0; }},
        {"too wide", [](content::SMovieDesc& d) { d.width = 8192; }},
        {"short frame", [](content::SMovieDesc& d) { d.frames[1].pop_back(); }},
        {"no frame rate", [](content::SMovieDesc& d) { d.frameRateNumerator = 0; }},
        {"no key frames", [](content::SMovieDesc& d) { d.keyFrameInterval = 0; }},
        {"three channels", [](content::SMovieDesc& d) { d.samples.assign(6, 0), d.channels = 3; }},
        {"half a stereo sample", [](content::SMovieDesc& d) { d.samples.assign(3, 0); }},
    };
    EXPECT_FALSE(content::WriteMovie(valid).empty());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a fresh copy of the valid description, so its own change is the
        // only reason for a refusal.
        content::SMovieDesc desc = valid;
        test.change(desc);
        EXPECT_TRUE(content::WriteMovie(desc).empty());
    }
}

}  // namespace
}  // namespace dshow_test
