/*
 * Checks how the media libraries are loaded at run time, both through the shared instance that
 * GetMediaLibrary hands out and through direct OpenMediaLibrary calls with chosen file names. The
 * direct calls fill a local table, so a load that is meant to fail leaves the shared instance
 * alone.
 */
#include "platform/media/media_library.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/media/media_headless.h"

namespace {

using media::kMediaLibraryCount;
using media::kMediaLibraryNames;
using media::SMediaLibrary;

TEST(MediaLibraryTest, OpensTheBuiltLibrariesOnFirstUseAndDecodesWithThem) {
    const SMediaLibrary* library = media::GetMediaLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(media::GetMediaLibrary(), library);
    // The WMA decoders and a frame, through functions of two different libraries.
    EXPECT_NE(library->avcodec_find_decoder(AV_CODEC_ID_WMAV2), nullptr);
    EXPECT_NE(library->avcodec_find_decoder(AV_CODEC_ID_WMAPRO), nullptr);
    AVFrame* frame = library->av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    library->av_frame_free(&frame);
    EXPECT_EQ(frame, nullptr);
}

// A library that is missing, or present without the functions, fails the whole load and says why.
TEST(MediaLibraryTest, AMissingLibraryOrFunctionFailsTheLoad) {
    struct SCase {
        int library;
        const char* name;
        const char* failure;
    };
    // The last row names a library that opens but lacks the scaling functions, so the reported
    // failure is the function sws_getCachedContext and not a file name.
    const SCase cases[] = {
        {media::kFormatLibrary, "libvarnholt-missing.so.0", "libvarnholt-missing.so.0"},
        {media::kCodecLibrary, "libvarnholt-missing.so.0", "libvarnholt-missing.so.0"},
        {media::kScaleLibrary, "libvarnholt-missing.so.0", "libvarnholt-missing.so.0"},
        {media::kUtilLibrary, "libvarnholt-missing.so.0", "libvarnholt-missing.so.0"},
        {media::kScaleLibrary, "libz.so.1", "sws_getCachedContext"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.library << " " << c.name);
        const char* names[kMediaLibraryCount] = {};
        // Only the library under test gets the bad name; the others keep their real names, so the
        // failure can come from that one alone.
        for (int i = 0; i < kMediaLibraryCount; ++i)
            names[i] = i == c.library ? c.name : kMediaLibraryNames[i];
        SMediaLibrary library;
        std::string failure;
        EXPECT_FALSE(media::OpenMediaLibrary(names, &library, &failure));
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        // A failed load must leave this function pointer null, even when only the scaling library
        // was at fault.
        EXPECT_EQ(library.avformat_open_input, nullptr);
    }
}

TEST(MediaLibraryTest, TestsCanMakeTheLibrariesMissing) {
    media::SetMediaLibraryMissingForTest(true);
    EXPECT_EQ(media::GetMediaLibrary(), nullptr);
    // The switch outlives the test body, so it is cleared here; the next call must then give a
    // library again.
    media::SetMediaLibraryMissingForTest(false);
    EXPECT_NE(media::GetMediaLibrary(), nullptr);
}

}  // namespace
