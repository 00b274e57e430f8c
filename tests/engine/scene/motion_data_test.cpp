/*
 * Builds small motion files in memory with the content writers, loads them through the two motion
 * loaders and checks the sampled results against values worked out by hand. CMotionData covers the
 * first format and CMotionData2 the second; each has a fixture that writes a file, loads it from
 * the shared heap and supplies a bind bone to sample against. Tests take a loaded motion, sample
 * it and end with Release, since the caller owns the reference a loader returns. Further tests
 * overwrite single words of a good file, to show which damage is refused at load and which merely
 * reads as absent.
 */
#include "engine/scene/motion_data.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "tests/engine/scene/loader_heap_fixture.h"
#include "tools/content/pool_file_writer.h"

namespace {

class MotionDataTest : public CLoaderHeapFixture {};

TEST_F(MotionDataTest, FirstFormatKeepsItsImageAndExposesItsHeader) {
    // The head alone is enough here: a motion of length 2.5 without any track.
    std::vector<std::uint8_t> file = content::WriteMotionA1(content::MotionA1Head(2.5f, 96));
    zuno::CMotionData* motion =
        zuno::LoadMotionDataFromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    ASSERT_NE(motion, nullptr);
    // The object holds its own copy: the loaded image may go.
    std::fill(file.begin(), file.end(), std::uint8_t{0});
    EXPECT_EQ(std::memcmp(motion->GetHeader(), "_A1G", 4), 0);
    // Loading takes 1.1920929e-5 off the stored length, which is 100 times the float epsilon, so a
    // length never compares equal to the figure in the file.
    EXPECT_FLOAT_EQ(motion->GetLength(), 2.5f - 1.1920929e-5f);
    EXPECT_EQ(motion->GetSizeValue(), 96);
    // Both calls return the count after the change: 1 to 2, back to 1, then 0. The last Release
    // ends the object, so nothing may touch the pointer after it.
    EXPECT_EQ(motion->AddRef(), 2);
    EXPECT_EQ(motion->Release(), 1);
    EXPECT_EQ(motion->Release(), 0);
}

// ---- first format: curves, channels and camera values ----

using Cubic = std::array<float, 4>;

// A segment is the cubic a, b, c, d with its end time, and the value is ((a*x + b)*x + c)*x + d,
// where x runs from 0 at the segment's start to 1 at its end. The two lists therefore need the
// same length.
content::SMotionA1Curve Curve(std::vector<Cubic> keys, std::vector<float> times) {
    return {std::move(keys), std::move(times)};
}

// One constant curve per value.
std::vector<content::SMotionA1Curve> Constants(std::vector<float> values) {
    std::vector<content::SMotionA1Curve> curves;
    // With a, b and c at 0 only d is left, so the curve gives the value at whatever time it is
    // read, also past its end time of 10.
    for (float value : values) curves.push_back(Curve({{0.0f, 0.0f, 0.0f, value}}, {10.0f}));
    return curves;
}

// Keeps the written bytes in a member, and a bind bone whose scale, rotation and translation all
// differ, so that a bind value turning up in the wrong part of a sample shows.
class MotionA1Test : public MotionDataTest {
protected:
    // Reports a failed load with EXPECT because a fatal ASSERT can't be used in a function that
    // returns a value. Callers must still check for null before they use the result, and must
    // release it.
    zuno::CMotionData* Load(const content::SMotionA1& motion) {
        file = content::WriteMotionA1(motion);
        zuno::CMotionData* loaded =
            zuno::LoadMotionDataFromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
        EXPECT_NE(loaded, nullptr);
        return loaded;
    }
    // A motion of one track holding the channels.
    zuno::CMotionData* LoadChannels(std::vector<content::SMotionA1Channel> channels) {
        content::SMotionA1 motion = content::MotionA1Head(10.0f, 0);
        // The outer list is the tracks and the inner one the channels, so everything passed in is
        // reached as track 0 with the channel index following the order of the list.
        motion.tracks = {std::move(channels)};
        return Load(motion);
    }

    std::vector<std::uint8_t> file;
    // The rotation is already of unit length, 0.36 + 0.64 = 1, so the tests can expect it back
    // exactly as written.
    const zuno::S_SKELETON_BONE bind = {
        {2.0f, 3.0f, 4.0f}, -1, {0.0f, 0.6f, 0.0f, 0.8f}, {5.0f, 6.0f, 7.0f, 1.0f}};
};

TEST_F(MotionA1Test, StoresTheLengthShortenedAndReadsFromAStream) {
    const std::vector<std::uint8_t> bytes = content::WriteMotionA1(content::SampleBoneMotionA1());
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    zuno::CMotionData* motion = zuno::CMotionData::Create(&stream, &heap);
    ASSERT_NE(motion, nullptr);
    // Compared exactly rather than within a tolerance: this is 1.0 less the 1.1920929e-5 taken off
    // at load.
    EXPECT_EQ(motion->GetLength(), 0.99998808f);
    EXPECT_EQ(motion->GetFlags(), zuno::kMotionA1AllQuaternions);
    EXPECT_EQ(motion->GetRefCount(), 1);
    // The comparison starts after the 32 header bytes, because the length in the header is changed
    // by loading. Everything behind it must equal the file byte for byte.
    EXPECT_EQ(std::memcmp(motion->GetHeader() + 32, bytes.data() + 32, bytes.size() - 32), 0);
    motion->Release();

    // A body one byte short gives nothing back and keeps nothing.
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size() - 1));
    EXPECT_EQ(zuno::CMotionData::Create(&stream, &heap), nullptr);
    EXPECT_EQ(zuno::CMotionData::Create(nullptr, &heap), nullptr);
}

TEST_F(MotionA1Test, EvaluatesTheSegmentHoldingTheTime) {
    // Segments end at 2 and 6: a = 1 picks up x^3, d = 10 and 20 tell the segments apart.
    zuno::CMotionData* motion =
        LoadChannels({{0,
                       1,
                       {Curve({{1.0f, 0.0f, 0.0f, 10.0f}}, {4.0f}),
                        Curve({{0.0f, 0.0f, 1.0f, 10.0f}, {0.0f, 0.0f, 1.0f, 20.0f}}, {2.0f, 6.0f}),
                        Curve({}, {}), Curve({{0.0f, 0.0f, 1.0f, 30.0f}}, {0.0f}),
                        Curve({{0.0f, 0.0f, 1.0f, 10.0f}, {0.0f, 0.0f, 1.0f, 40.0f}}, {2.0f, 2.0f})}}});
    ASSERT_NE(motion, nullptr);
    // The third argument would receive the bone number. Null is allowed for callers that don't
    // need it.
    const std::uint8_t* channel = motion->GetChannel(0, 0, nullptr);
    ASSERT_NE(channel, nullptr);
    const struct {
        std::uint32_t curve;
        float time;
        float value;
    } cases[] = {
        {0, 2.0f, 10.125f},  // one key: x = t / time[0] = 0.5
        {0, 9.0f, 10.0f + 2.25f * 2.25f * 2.25f},
        {1, 0.0f, 10.0f},
        {1, 1.0f, 10.5f},
        {1, 2.0f, 20.0f},  // on an end time: the next segment at x = 0
        {1, 5.0f, 20.75f},
        {1, 10.0f, 22.0f},  // past the last end time: still the last segment
        {2, 1.0f, 0.0f},    // no keys
        // Segments of no length hold their start value.
        {3, 0.0f, 30.0f},
        {3, 4.0f, 30.0f},
        {4, 2.0f, 40.0f},
        {4, 5.0f, 40.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(motion->EvaluateCurve(channel, c.curve, c.time), c.value)
            << c.curve << " at " << c.time;
    }
    motion->Release();
}

TEST_F(MotionA1Test, SamplesEachKindWithBindValuesForWhatItLacks) {
    // The second figure of each channel is its kind, which fixes how many curves it has and their
    // order. Here kind 1 has three rotation values, 2 a quaternion, 5 scale, three rotation values
    // and translation, and 4 a quaternion and translation. The bones run from 7 to 12 so that they
    // can't be mistaken for channel indices.
    zuno::CMotionData* motion = LoadChannels({
        {7, 0, {}},
        {8, 1, Constants({0.1f, 0.2f, 0.3f})},
        {9, 2, Constants({0.0f, 0.0f, 3.0f, 4.0f})},
        {10, 5, Constants({1.5f, 1.5f, 1.5f, 0.1f, 0.2f, 0.3f, 8.0f, 9.0f, 10.0f})},
        {11, 4, Constants({0.0f, 0.0f, 0.0f, 2.0f, 8.0f, 9.0f, 10.0f})},
        {12, 9, Constants({1.0f})},
    });
    ASSERT_NE(motion, nullptr);
    ASSERT_EQ(motion->GetTrackChannelCount(0), 6u);
    std::vector<const std::uint8_t*> channels;
    for (std::uint32_t i = 0; i < 6; ++i) {
        std::uint32_t bone = 0;
        channels.push_back(motion->GetChannel(0, i, &bone));
        ASSERT_NE(channels.back(), nullptr);
        EXPECT_EQ(bone, 7 + i);
    }
    zuno::S_MOTION_SAMPLE sample;

    // The result tells the caller how to read the rotation: false for kinds 1 and 5, whose
    // rotation is three values, and true for the others tested here.
    EXPECT_TRUE(motion->SampleChannel(&sample, channels[0], &bind, 1.0f));
    // These compare addresses, not numbers. Missing parts point straight into the bind bone, so
    // that bone has to outlive the sample.
    EXPECT_EQ(sample.scale, bind.scale);
    EXPECT_EQ(sample.rotation, &bind.rotation.x);
    EXPECT_EQ(sample.translation, &bind.translation.x);

    EXPECT_FALSE(motion->SampleChannel(&sample, channels[1], &bind, 1.0f));
    EXPECT_EQ(sample.scale, bind.scale);
    EXPECT_EQ(sample.translation, &bind.translation.x);
    EXPECT_FLOAT_EQ(sample.rotation[0], 0.1f);
    EXPECT_FLOAT_EQ(sample.rotation[2], 0.3f);

    EXPECT_TRUE(motion->SampleChannel(&sample, channels[2], &bind, 1.0f));
    // The stored (0, 0, 3, 4) has length 5, and dividing by it gives (0, 0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(sample.rotation[2], 0.6f);  // normalised
    EXPECT_FLOAT_EQ(sample.rotation[3], 0.8f);

    EXPECT_FALSE(motion->SampleChannel(&sample, channels[3], &bind, 1.0f));
    EXPECT_FLOAT_EQ(sample.scale[1], 1.5f);
    EXPECT_FLOAT_EQ(sample.rotation[1], 0.2f);
    EXPECT_FLOAT_EQ(sample.translation[2], 10.0f);

    EXPECT_TRUE(motion->SampleChannel(&sample, channels[4], &bind, 1.0f));
    EXPECT_EQ(sample.scale, bind.scale);
    // The quaternion (0, 0, 0, 2) scales to a w of 1. Kind 4 has no scale curves, which is why the
    // translation begins at curve 4.
    EXPECT_FLOAT_EQ(sample.rotation[3], 1.0f);
    EXPECT_FLOAT_EQ(sample.translation[0], 8.0f);

    // Kinds past 8 write nothing.
    sample.scale = nullptr;
    EXPECT_TRUE(motion->SampleChannel(&sample, channels[5], &bind, 1.0f));
    EXPECT_EQ(sample.scale, nullptr);
    motion->Release();
}

TEST_F(MotionA1Test, QuaternionsWithoutADirectionTakeTheBindRotation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::vector<content::SMotionA1Curve> curves;
    } cases[] = {
        {"no curves to read", {}},
        {"of length 0", Constants({0.0f, 0.0f, 0.0f, 0.0f})},
        {"not a number", Constants({0.0f, nan, 0.0f, 1.0f})},
        {"infinite", Constants({infinity, 0.0f, 0.0f, 1.0f})},
    };
    for (const auto& c : cases) {
        zuno::CMotionData* motion = LoadChannels({{0, 2, c.curves}});
        ASSERT_NE(motion, nullptr) << c.what;
        const std::uint8_t* channel = motion->GetChannel(0, 0, nullptr);
        ASSERT_NE(channel, nullptr) << c.what;
        zuno::S_MOTION_SAMPLE sample;
        EXPECT_TRUE(motion->SampleChannel(&sample, channel, &bind, 1.0f)) << c.what;
        EXPECT_EQ((std::vector<float>(sample.rotation, sample.rotation + 4)),
                  (std::vector<float>{0.0f, 0.6f, 0.0f, 0.8f}))
            << c.what;
        motion->Release();
    }
}

TEST_F(MotionA1Test, CameraValuesComeFromTheFirstChannelOfCameraKinds) {
    const struct {
        std::uint32_t kind;
        bool written;
        bool extra;
    } cases[] = {{zuno::kMotionA1CameraKind, true, false},
                 {zuno::kMotionA1CameraExtraKind, true, true},
                 {5, false, false}};
    for (const auto& c : cases) {
        // The curves are read in the order eye x, y, z, target x, y, z, roll, lens and last the
        // extra value, which only the extra kind passes on.
        zuno::CMotionData* motion =
            LoadChannels({{0, c.kind, Constants({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.5f, 0.9f, 7.0f})}});
        ASSERT_NE(motion, nullptr);
        // Each output starts at -1, a value none of the curves holds, so an output left alone can
        // be told from a written one.
        zuno::S_VECTOR4 eye{-1.0f, -1.0f, -1.0f, -1.0f};
        zuno::S_VECTOR4 target = eye;
        float roll = -1.0f;
        float lens = -1.0f;
        float extra = -1.0f;
        // The time is not clamped: past the last end time the last segment holds.
        motion->SampleCameraMotion(&eye, &target, &roll, &lens, &extra, 25.0f);
        EXPECT_EQ(eye.x, c.written ? 1.0f : -1.0f) << c.kind;
        EXPECT_EQ(target.z, c.written ? 6.0f : -1.0f) << c.kind;
        EXPECT_EQ(roll, c.written ? 0.5f : -1.0f) << c.kind;
        EXPECT_EQ(lens, c.written ? 0.9f : -1.0f) << c.kind;
        EXPECT_EQ(extra, c.extra ? 7.0f : -1.0f) << c.kind;
        // Only x, y and z of the eye are written, so w stays with the caller whatever the kind.
        EXPECT_EQ(eye.w, -1.0f);
        motion->Release();
    }
}

TEST_F(MotionA1Test, OffsetsLeavingTheImageReadAsAbsent) {
    content::SMotionA1 motion = content::MotionA1Head(10.0f, 0);
    motion.tracks = {{{3, 2, Constants({0.0f, 0.0f, 0.0f, 1.0f})}}};
    const std::vector<std::uint8_t> good = content::WriteMotionA1(motion);
    // Offsets are stored in units of 16 bytes, the track offset counted from the end of the 32
    // byte header and the channel offset from its track. Reading one byte of each is enough
    // because the file is tiny.
    const std::uint32_t track = 32 + 16 * good[32];
    const std::uint32_t channel = track + 16 * good[track + 8];
    const struct {
        std::string what;
        std::uint32_t at;
        std::uint32_t value;
        std::uint32_t index;
        bool channelFound;
    } cases[] = {
        {"track offset", 32, 0x10000000, 0, false},
        {"channel count", track, 0x200, 0x1FF, false},
        {"channel offset", track + 8, 0x01000000, 0, false},
        {"key count", channel + 4 + 8 * 3, 0x40000000, 0, true},
        {"key offset", channel + 8 + 8 * 3, 0x00800000, 0, true},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        zuno::CMotionData* loaded =
            zuno::LoadMotionDataFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        ASSERT_NE(loaded, nullptr) << c.what;
        const std::uint8_t* found = loaded->GetChannel(0, c.index, nullptr);
        EXPECT_EQ(found != nullptr, c.channelFound) << c.what;
        if (found != nullptr) {
            zuno::S_MOTION_SAMPLE sample;
            EXPECT_TRUE(loaded->SampleChannel(&sample, found, &bind, 1.0f));
            // A curve whose keys lie outside the image reads as 0, the same as a curve without
            // keys, and leaves its channel usable.
            EXPECT_EQ(loaded->EvaluateCurve(found, 3, 1.0f), 0.0f) << c.what;
        }
        loaded->Release();
    }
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
    // Bytes 18 and 19 form one 16 bit field. In this version the whole field is the channel count,
    // so the map flag and mode have no bits of their own and must read 0.
    file[18] = 3;
    file[19] = 0;
    zuno::CMotionData2* motion =
        zuno::LoadMotionData2FromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->GetChannelCount(), 3);
    EXPECT_EQ(motion->GetMapFlag(), 0);
    EXPECT_EQ(motion->GetMapMode(), 0u);
    motion->Release();
}

// ---- second format: curves and channel operations ----

content::SMotionA2Curve CurveA2(std::uint16_t kind, std::vector<std::uint16_t> times,
                                std::vector<content::MotionA2Cubic> keys) {
    content::SMotionA2Curve curve;
    curve.kind = kind;
    curve.times = std::move(times);
    curve.keys = std::move(keys);
    return curve;
}

// A constant x, y, z.
content::MotionA2Cubic Constant(float x, float y, float z) {
    // Only the first of the four coefficient vectors is set. It is the value at the start of a
    // segment, so the curve doesn't change with time.
    return content::MotionA2Cubic{{{x, y, z}, {}, {}, {}}};
}

class MotionA2Test : public MotionDataTest {
protected:
    zuno::CMotionData2* Load(const content::SMotionA2Content& motion) {
        // The bytes stay in the member after loading, so a test can patch them and load again.
        file = content::WriteMotionA2Curves(motion);
        return zuno::LoadMotionData2FromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    }
    zuno::CMotionData2* LoadChannel(std::vector<content::SMotionA2Curve> curves) {
        content::SMotionA2Content motion;
        content::SMotionA2Channel channel;
        channel.curves = std::move(curves);
        motion.channels = {channel};
        zuno::CMotionData2* loaded = Load(motion);
        EXPECT_NE(loaded, nullptr);
        return loaded;
    }

    std::vector<std::uint8_t> file;
    const zuno::S_SKELETON_BONE bind = {
        {2.0f, 3.0f, 4.0f}, -1, {0.0f, 0.6f, 0.0f, 0.8f}, {5.0f, 6.0f, 7.0f, 1.0f}};
    // The starting record differs from the bind bone and from the curve values in the tests, so
    // each result shows whether a part came from a curve, from the bind or was left alone.
    const zuno::S_POSE_BONE start = {
        {9.0f, 9.0f, 9.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}, {9.0f, 9.0f, 9.0f, 9.0f}};
};

TEST_F(MotionA2Test, EvaluatesQuantisedCubicsAtFrameTimes) {
    zuno::CMotionData2* motion = Load(content::SampleMotionA2());
    ASSERT_NE(motion, nullptr);
    // Frame times are fixed point with 16 fraction bits: half a second at 30 frames per second is
    // frame 15, stored as 15 * 65536.
    EXPECT_EQ(motion->GetFrameTime(0.5f), 15 * 65536);
    EXPECT_EQ(motion->GetFrameTime(100.0f), 60 * 65536);  // held at the length
    zuno::S_POSE_BONE record = start;
    const struct {
        float time;
        float y;
        float z;
    } cases[] = {
        {0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 2.0f}, {1.5f, 1.0f, 3.0f}, {9.0f, 1.0f, 4.0f}};
    for (const auto& c : cases) {
        motion->SamplePose(&record, 0, motion->GetFrameTime(c.time), &bind);
        EXPECT_FLOAT_EQ(record.translation.y, c.y) << c.time;
        EXPECT_FLOAT_EQ(record.translation.z, c.z) << c.time;
        EXPECT_EQ(record.translation.w, 1.0f);
    }
    // Rotation vector (0, 0.5, 0) at the second key: half an angle of 0.25 about y.
    motion->SamplePose(&record, 0, motion->GetFrameTime(1.0f), &bind);
    EXPECT_NEAR(record.rotation.y, std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(record.rotation.w, std::cos(0.25f), 1e-6f);
    motion->Release();
}

TEST_F(MotionA2Test, SegmentsOfNoLengthHoldTheirStartValue) {
    // z runs from 1 by 2 per segment in the first key and from 5 in the second.
    const content::MotionA2Cubic rising = {{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}, {}, {}}};
    const content::MotionA2Cubic last = {{{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 2.0f}, {}, {}}};
    const struct {
        const char* what;
        std::uint16_t length;
        std::vector<std::uint16_t> times;
        std::vector<content::MotionA2Cubic> keys;
        float seconds;
        float z;
    } cases[] = {
        {"inside the first segment", 20, {0, 20}, {rising, last}, 1.0f / 3.0f, 2.0f},
        {"held at a last key on the length", 20, {0, 20}, {rising, last}, 100.0f, 5.0f},
        {"a motion of length 0", 0, {0}, {last}, 1.0f, 5.0f},
        {"a motion of length 0 without key times", 0, {}, {last}, 0.0f, 5.0f},
    };
    for (const auto& c : cases) {
        content::SMotionA2Content content;
        content.length = c.length;
        content::SMotionA2Channel channel;
        channel.curves = {CurveA2(zuno::kMotionA2TranslationCurve, c.times, c.keys)};
        content.channels = {channel};
        zuno::CMotionData2* motion = Load(content);
        ASSERT_NE(motion, nullptr) << c.what;
        zuno::S_POSE_BONE record = start;
        motion->SamplePose(&record, 0, motion->GetFrameTime(c.seconds), &bind);
        EXPECT_FLOAT_EQ(record.translation.z, c.z) << c.what;
        EXPECT_EQ(record.translation.x, 0.0f) << c.what;
        motion->Release();
    }
}

TEST_F(MotionA2Test, DecodesTheMostNegativeComponent) {
    zuno::CMotionData2* motion =
        LoadChannel({CurveA2(zuno::kMotionA2TranslationCurve, {0}, {Constant(1.0f, 1.0f, 1.0f)})});
    ASSERT_NE(motion, nullptr);
    motion->Release();
    // The first key word of the file: x = 0x80000, E = 15.
    const std::size_t key = file.size() - 32;
    // The word holds the 4 bit E on top and three 20 bit components below, with x in bits 40 to
    // 59. As a signed 20 bit number 0x80000 is -524288; without sign extension it would come out
    // as +524288.
    const std::uint64_t word = (std::uint64_t{15} << 60) | (std::uint64_t{0x80000} << 40);
    std::memcpy(file.data() + key, &word, 8);
    motion = zuno::LoadMotionData2FromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    ASSERT_NE(motion, nullptr);
    zuno::S_POSE_BONE record = start;
    motion->SamplePose(&record, 0, 0, &bind);
    EXPECT_EQ(record.translation.x, -524288.0f);
    EXPECT_EQ(record.translation.y, 0.0f);
    motion->Release();
}

TEST_F(MotionA2Test, PartsWithoutCurvesKeepBindValuesOrTheRecords) {
    zuno::CMotionData2* motion =
        LoadChannel({CurveA2(zuno::kMotionA2TranslationCurve, {0}, {Constant(1.0f, 2.0f, 3.0f)})});
    ASSERT_NE(motion, nullptr);
    zuno::S_POSE_BONE record = start;
    motion->SamplePose(&record, 0, 0, &bind);
    EXPECT_EQ(record.rotation.y, 0.6f);
    EXPECT_EQ(record.scale.z, 4.0f);
    EXPECT_EQ(record.translation.z, 3.0f);

    record = start;
    // Only the part with a curve is weighted: x becomes 9 * 0.75 + 1 * 0.25 = 7. Parts from the
    // bind bone replace the record's whatever the weight.
    motion->BlendPose(&record, 0, 0, 0.25f, &bind);
    EXPECT_EQ(record.rotation.w, 0.8f);  // replaced, not blended
    EXPECT_EQ(record.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(record.translation.x, 9.0f * 0.75f + 1.0f * 0.25f);
    EXPECT_EQ(record.translation.w, 1.0f);

    record = start;
    // This call gets no bind bone to fall back on, so a missing rotation is marked with a
    // sentinel, which is no unit quaternion, while a missing scale leaves the record as it was.
    motion->SampleInto(&record, 0, 0);
    EXPECT_EQ(record.rotation.x, 1.0f);  // the sentinel (1, 1, 1, 0)
    EXPECT_EQ(record.rotation.w, 0.0f);
    EXPECT_EQ(record.scale.x, 9.0f);  // kept
    EXPECT_EQ(record.translation.y, 2.0f);
    motion->Release();

    // No curves at all: the bind pose.
    zuno::CMotionData2* still = LoadChannel({});
    ASSERT_NE(still, nullptr);
    record = start;
    still->SamplePose(&record, 0, 0, &bind);
    EXPECT_EQ(record.rotation.y, 0.6f);
    EXPECT_EQ(record.translation.x, 5.0f);
    EXPECT_EQ(record.scale.y, 3.0f);
    record = start;
    still->SampleRotationVectorPose(&record, 0, 0, &bind);
    // The bind quaternion turns into axis times angle: sine 0.6 and cosine 0.8 of the half angle
    // about y give 2 * atan2(0.6, 0.8), about 1.287. The vector form has no use for w and sets it
    // to 0.
    EXPECT_NEAR(record.rotation.y, 2.0f * std::atan2(0.6f, 0.8f), 1e-6f);
    EXPECT_EQ(record.rotation.w, 0.0f);
    zuno::S_MATRIX44 matrix{};
    still->SampleMatrix(&matrix, 0, 0, &bind);
    // Translation sits in the fourth row. The bind rotation is about y and leaves that axis alone,
    // so m[1][1] shows the y scale by itself.
    EXPECT_FLOAT_EQ(matrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(matrix.m[1][1], 3.0f);
    still->Release();
}

TEST_F(MotionA2Test, RotationVectorsBlendThroughQuaternions) {
    zuno::CMotionData2* motion =
        LoadChannel({CurveA2(zuno::kMotionA2RotationCurve, {0}, {Constant(0.0f, 1.0f, 0.0f)})});
    ASSERT_NE(motion, nullptr);
    const struct {
        float weight;
        float angle;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        zuno::S_POSE_BONE record = start;
        // The record must hold a rotation vector here, not the quaternion in start. The zero
        // vector means no turn, so blending towards one radian about y gives an angle equal to the
        // weight.
        record.rotation = {0.0f, 0.0f, 0.0f, 0.0f};
        motion->BlendRotationVectorPose(&record, 0, 0, c.weight, &bind);
        EXPECT_NEAR(record.rotation.y, c.angle, 2e-3f) << c.weight;
        EXPECT_EQ(record.rotation.w, 0.0f);
        // Holds even at weight 0, because bind values aren't weighted here either.
        EXPECT_EQ(record.translation.x, 5.0f);  // no curve: the bind translation
    }
    motion->Release();
}

TEST_F(MotionA2Test, InconsistentCurvesAreRefused) {
    content::SMotionA2Content good;
    content::SMotionA2Channel channel;
    channel.curves = {CurveA2(zuno::kMotionA2RotationCurve, {0, 10}, {Constant(0, 0, 0), Constant(0, 0, 0)})};
    good.channels = {channel};
    const std::vector<std::uint8_t> bytes = content::WriteMotionA2Curves(good);
    // With a single channel its 4 byte entry at 28 is followed directly by the first curve entry
    // at 32.
    constexpr std::size_t kChannel = 28;
    constexpr std::size_t kCurve = 32;
    const struct {
        std::string what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"curve offset past the area", kChannel, 0x00030001},
        {"four curves", kChannel, 0x00000004},
        {"unknown kind", kCurve, 0x00020003},
        {"key index past the keys", kCurve + 4, 1},
        {"key count past the keys", kCurve, 0x00030000},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bad = bytes;
        PutU32(bad, c.at, c.value);
        EXPECT_EQ(zuno::LoadMotionData2FromMemory(bad.data(), static_cast<std::uint32_t>(bad.size()), &heap),
                  nullptr)
            << c.what;
    }
    // The unpatched bytes must load, which shows that the refusals above come from the patched
    // word and not from the file itself.
    zuno::CMotionData2* motion =
        zuno::LoadMotionData2FromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
    ASSERT_NE(motion, nullptr);
    motion->Release();
}

TEST_F(MotionDataTest, BadImagesMakeNoMotion) {
    const std::vector<std::uint8_t> a1 = content::WriteMotionA1(content::MotionA1Head(1.0f, 16));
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
        {"first: no size", true, 8, 0, a1.size()},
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
        // Only the size passed to the loader shrinks; the buffer stays whole. The loader has to go
        // by the size it is given.
        const auto size = static_cast<std::uint32_t>(c.keep);
        if (c.first) {
            EXPECT_EQ(zuno::LoadMotionDataFromMemory(file.data(), size, &heap), nullptr) << c.what;
        } else {
            EXPECT_EQ(zuno::LoadMotionData2FromMemory(file.data(), size, &heap), nullptr) << c.what;
        }
    }
}

}  // namespace
