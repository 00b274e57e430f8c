#include "engine/scene/motion_data.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/scene/loader_heap_fixture.h"
#include "tools/content/pool_file_writer.h"

namespace {

class MotionDataTest : public CLoaderHeapFixture {};

TEST_F(MotionDataTest, FirstFormatKeepsItsImageAndExposesItsHeader) {
    std::vector<std::uint8_t> file = content::WriteMotionA1(2.5f, 96);
    zuno::CMotionData* motion =
        zuno::LoadMotionDataFromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    ASSERT_NE(motion, nullptr);
    // The object holds its own copy: the loaded image may go.
    std::fill(file.begin(), file.end(), std::uint8_t{0});
    EXPECT_EQ(std::memcmp(motion->GetHeader(), "_A1G", 4), 0);
    EXPECT_FLOAT_EQ(motion->GetLength(), 2.5f);
    EXPECT_EQ(motion->GetSizeValue(), 96);
    EXPECT_EQ(motion->AddRef(), 2);
    EXPECT_EQ(motion->Release(), 1);
    EXPECT_EQ(motion->Release(), 0);
}

TEST_F(MotionDataTest, SecondFormatLaysOutItsBlock) {
    const struct {
        content::SMotionA2 motion;
        std::uint32_t curves;
        std::uint32_t keys;
    } cases[] = {
        {{30.0f, 60, 1, 8, 1}, 48, 64},
        {{60.0f, 120, 4, 40, 2}, 60, 128},
        {{24.0f, 1, 0, 0, 0}, 44, 64},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> file = content::WriteMotionA2(c.motion);
        zuno::CMotionData2* motion =
            zuno::LoadMotionData2FromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
        ASSERT_NE(motion, nullptr) << c.motion.channels;
        EXPECT_FLOAT_EQ(motion->GetFrameRate(), c.motion.frameRate);
        EXPECT_EQ(motion->GetLength(), c.motion.length);
        EXPECT_EQ(motion->GetChannelCount(), c.motion.channels);
        EXPECT_EQ(motion->GetChannelPosition(), 44u);
        EXPECT_EQ(motion->GetCurvePosition(), c.curves);
        EXPECT_EQ(motion->GetKeyPosition(), c.keys);
        EXPECT_EQ(motion->Release(), 0);
    }
}

TEST_F(MotionDataTest, OldestSecondFormatStoresTheChannelCountAlone) {
    std::vector<std::uint8_t> file = content::WriteMotionA2({30.0f, 60, 3, 8, 1});
    PutU32(file, 4, 0x30303130);  // "0100"
    file[18] = 3;
    file[19] = 0;
    zuno::CMotionData2* motion =
        zuno::LoadMotionData2FromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->GetChannelCount(), 3);
    motion->Release();
}

TEST_F(MotionDataTest, BadImagesMakeNoMotion) {
    const std::vector<std::uint8_t> a1 = content::WriteMotionA1(1.0f, 16);
    const std::vector<std::uint8_t> a2 = content::WriteMotionA2({});
    const struct {
        std::string what;
        bool first;
        std::size_t at;
        std::uint32_t value;
        std::size_t keep;
    } cases[] = {
        {"first: magic", true, 0, 0x12345678, a1.size()},
        {"first: version below", true, 4, 0x30303431, a1.size()},
        {"first: version above", true, 4, 0x30303436, a1.size()},
        {"first: size past the bytes", true, 8, 4, a1.size()},
        {"first: size below the header", true, 8, 2, a1.size()},
        {"first: length too short", true, 16, 0, a1.size()},
        {"first: cut header", true, 0, 0x4731415F, 20},
        {"second: version", false, 4, 0x30303530, a2.size()},
        {"second: keys past the bytes", false, 24, 2, a2.size()},
        {"second: curve area past the bytes", false, 20, 4096, a2.size()},
        {"second: cut header", false, 0, 0x4732415F, 16},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file = c.first ? a1 : a2;
        PutU32(file, c.at, c.value);
        const auto size = static_cast<std::uint32_t>(c.keep);
        if (c.first) {
            EXPECT_EQ(zuno::LoadMotionDataFromMemory(file.data(), size, &heap), nullptr) << c.what;
        } else {
            EXPECT_EQ(zuno::LoadMotionData2FromMemory(file.data(), size, &heap), nullptr) << c.what;
        }
    }
}

}  // namespace
