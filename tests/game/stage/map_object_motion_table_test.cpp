/*
 * Tests the motion table of map objects: loading it from generated bytes, finding the record and
 * clock of a model, stepping the clocks, and sampling translation, spin and swing. The fixture
 * keeps the bytes and the heap; the tests look up records by model id and hand them to the
 * samplers with a time in seconds. Clocks count frames, so going from a clock to a sampler means
 * dividing by the frame rate first. The table and the frame rate mode are global, so teardown
 * releases the one and resets the other.
 */
#include "game/stage/map_object_motion_table.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "math/byte_reader.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_file_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

using Record = SMapObjectMotionRecordLayout;

// Model 0 has no motion, model 1 slides 100 units a second along x (ping-pong, duration 2, pause 1), model 2
// spins and swings once a second without pause, model 3 names a record past the records.
content::SMapObjectMotionTable SampleTable() {
    content::SMapObjectMotionTable table;
    content::SMapObjectMotionRecord slide;
    slide.pingPong = true;
    slide.duration = 2.0f;
    slide.pause = 1.0f;
    slide.velocity = {100.0f, 0.0f, 0.0f};
    content::SMapObjectMotionRecord swing;
    swing.duration = 1.0f;
    swing.spin = {0.0f, 90.0f, 0.0f};
    swing.pivotHeight = 50.0f;
    swing.swingAmplitude = 60.0f;
    // The list is indexed by model id, so model 1 has record 0 and model 2 has record 1; the 2 for
    // model 3 is one past the last record.
    table.modelRecords = {-1, 0, 1, 2};
    table.records = {slide, swing};
    return table;
}

class MotionTableTest : public ::testing::Test {
protected:
    void Load(const std::vector<std::uint8_t>& bytes) {
        // The bytes stay in the member because teardown passes the same address to
        // ReleaseMotionTable.
        data = bytes;
        ASSERT_EQ(LoadMotionTable(&heap, data.data(), static_cast<std::uint32_t>(data.size())), 1);
    }
    void TearDown() override {
        // The empty heap afterwards shows that whatever the load took was given back. The mode is
        // set back to 60 because it lives in the shared application object and one test changes
        // it.
        ReleaseMotionTable(data.data());
        GetApplication().frameRateMode = CApplication::kFrameRate60;
        EXPECT_EQ(heap.BytesInUse(), 0);
    }
    // The x offset of a record at its clock's time.
    static float Offset(const std::uint8_t* record) {
        // Dividing by 60 turns frames into seconds, which holds only in the 60 frames a second
        // mode: a clock at 60 gives 1 second and, for the slide, 100 units.
        float out[4];
        SampleTranslation(FindMotionClock(record)->time / 60.0f, record, out);
        return out[0];
    }

    CFailingAllocator heap{1 << 16};
    std::vector<std::uint8_t> data;
};

TEST_F(MotionTableTest, ModelsFindTheirRecordsWithFlagsComputedAtLoad) {
    Load(content::WriteMapObjectMotionTable(SampleTable()));
    EXPECT_EQ(FindMotion(0), nullptr) << "index -1";
    const std::uint8_t* slide = FindMotion(1);
    const std::uint8_t* swing = FindMotion(2);
    ASSERT_NE(slide, nullptr);
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(slide[Record::kFlags], Record::kMoves);
    EXPECT_EQ(swing[Record::kFlags], Record::kMoves | Record::kSwings);
    EXPECT_EQ(FindMotion(3), nullptr) << "a record index past the records";
    EXPECT_EQ(FindMotion(4), nullptr) << "a model id past the header's count";
    EXPECT_NE(FindMotionClock(slide), nullptr);
    // A clock is found by the exact start of its record, so a pointer one byte further in finds
    // none.
    EXPECT_EQ(FindMotionClock(slide + 1), nullptr);
}

TEST_F(MotionTableTest, StillRecordsAndZeroDurationsDoNotMove) {
    content::SMapObjectMotionTable table;
    content::SMapObjectMotionRecord still;
    still.duration = 1.0f;
    // A speed of 1e-6 counts as standing still: the record is found, but its flags stay 0 even
    // with a duration of 1.
    still.velocity = {1e-6f, 0.0f, 0.0f};
    content::SMapObjectMotionRecord timeless;
    // Here the speed is real but no duration is set, and without a cycle length the flags stay 0
    // too.
    timeless.velocity = {5.0f, 0.0f, 0.0f};
    table.modelRecords = {0, 1};
    table.records = {still, timeless};
    Load(content::WriteMapObjectMotionTable(table));
    ASSERT_NE(FindMotion(0), nullptr);
    EXPECT_EQ(FindMotion(0)[Record::kFlags], 0);
    EXPECT_EQ(FindMotion(1)[Record::kFlags], 0);
}

TEST_F(MotionTableTest, BadTablesGiveNoModelAMotion) {
    const std::vector<std::uint8_t> good = content::WriteMapObjectMotionTable(SampleTable());
    content::SMapObjectMotionTable plain = SampleTable();
    plain.plain = true;
    std::vector<std::vector<std::uint8_t>> cases;
    cases.push_back(content::WriteMapObjectMotionTable(plain));
    // Two sections: no records.
    cases.push_back(content::WriteSectionFile({{4, 0, 2, 0}, {0, 0, 0, 0}}));
    // The records cut short, a section offset past the block, offsets going back.
    cases.push_back(std::vector<std::uint8_t>(good.begin(), good.end() - 1));
    std::vector<std::uint8_t> past = good;
    // The section offsets begin at byte 4 and take four bytes each, so the second starts at byte 8
    // and the third at byte 12.
    past[8] = 0xFF;
    cases.push_back(past);
    std::vector<std::uint8_t> back = good;
    back[12] = 1;
    cases.push_back(back);
    // More models than index entries.
    std::vector<std::uint8_t> models = good;
    // The first section opens with the model count; 200 is more than the four index entries of the
    // sample table.
    models[zuno::LoadU32(good.data() + 4)] = 200;
    cases.push_back(models);
    cases.push_back({});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A bad block returns 1 just as a good one does, so only the failed lookup and the empty
        // heap show that it was turned down.
        data = cases[i];
        EXPECT_EQ(LoadMotionTable(&heap, data.data(), static_cast<std::uint32_t>(data.size())), 1) << i;
        EXPECT_EQ(FindMotion(1), nullptr) << i;
        EXPECT_EQ(heap.BytesInUse(), 0) << i;
    }
}

TEST_F(MotionTableTest, APingPongRecordGoesOutForTwoSecondsBackForTwoAndRestsOne) {
    Load(content::WriteMapObjectMotionTable(SampleTable()));
    const std::uint8_t* slide = FindMotion(1);
    struct SPhase {
        int frames;
        float offset;
    };
    // Frames stepped from the start, and where the record stands then.
    const SPhase phases[] = {{60, 100.0f}, {120, 200.0f}, {180, 100.0f}, {239, 100.0f / 60.0f}, {240, 0.0f},
                             {270, 0.0f},  {300, 0.0f},   {301, 100.0f / 60.0f}, {420, 200.0f}};
    // The count carries over between phases, so the frames are totals. A cycle is 2 + 2 + 1
    // seconds, or 300 frames: frame 239 is one frame before the return and leaves 100 / 60 units,
    // 301 is one frame into the next cycle, and 420 is 120 frames into it, at the far end.
    int stepped = 0;
    for (const SPhase& phase : phases) {
        for (; stepped < phase.frames; ++stepped) StepMotionClocks(1.0f / 60.0f);
        EXPECT_NEAR(Offset(slide), phase.offset, 1e-3f) << phase.frames;
    }
}

TEST_F(MotionTableTest, ClocksCountWholeFramesOfTheFrameRate) {
    Load(content::WriteMapObjectMotionTable(SampleTable()));
    const MotionClock* clock = FindMotionClock(FindMotion(1));
    struct SCase {
        std::int32_t mode;
        float seconds;
        float frames;
    };
    // A step is the seconds times the frame rate with the fraction dropped: 0.01 s is 0.6 of a
    // frame at 60 and 1/60 s is half a frame at 30, and both add 0.
    const SCase cases[] = {{CApplication::kFrameRate60, 1.0f / 60.0f, 1.0f},
                           {CApplication::kFrameRate60, 0.5f, 30.0f},
                           {CApplication::kFrameRate60, 0.01f, 0.0f},
                           {CApplication::kFrameRate30, 1.0f / 30.0f, 1.0f},
                           {CApplication::kFrameRate30, 0.5f, 15.0f},
                           {CApplication::kFrameRate30, 1.0f / 60.0f, 0.0f}};
    for (const SCase& c : cases) {
        GetApplication().frameRateMode = c.mode;
        // The clock runs on from case to case, so each check takes a difference. All steps
        // together make 47 frames, less than one cycle of the slide, so the clock does not wrap.
        const float before = clock->time;
        StepMotionClocks(c.seconds);
        EXPECT_EQ(clock->time - before, c.frames) << c.mode << " " << c.seconds;
    }
}

TEST_F(MotionTableTest, SpinAndSwingFollowTheCycle) {
    Load(content::WriteMapObjectMotionTable(SampleTable()));
    const std::uint8_t* record = FindMotion(2);
    float spin[3];
    // 90 degrees a second for half a second is 45 degrees, or pi / 4, about y.
    ASSERT_EQ(SampleSpin(0.5f, record, spin), 1);
    EXPECT_NEAR(spin[1], 3.14159265f / 4.0f, 1e-5f);
    // A quarter cycle: the swing is at its peak, 30 degrees about the Z axis around the pivot 50 up.
    float swing[16];
    ASSERT_EQ(SampleSwing(0.25f, record, swing), 1);
    // The amplitude of 60 is the whole arc, so the swing goes 30 degrees to either side.
    const float angle = 30.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(swing[0], std::cos(angle), 1e-5f);
    EXPECT_NEAR(swing[1], std::sin(angle), 1e-5f);
    // The pivot stays where it is.
    EXPECT_NEAR(50.0f * swing[4] + swing[12], 0.0f, 1e-3f);
    // Points are row vectors, so (0, 50, 0) becomes 50 times the second row plus the translation
    // in the last row.
    EXPECT_NEAR(50.0f * swing[5] + swing[13], 50.0f, 1e-3f);
    // Outside the cycle every sampler gives nothing.
    float offset[4];
    EXPECT_EQ(SampleTranslation(1.5f, record, offset), 0);
    // A sampler that returns 0 still writes a neutral result: a zero offset here, a 1 on the
    // diagonal for the swing below.
    EXPECT_EQ(offset[0], 0.0f);
    EXPECT_EQ(SampleSpin(-0.5f, record, spin), 0);
    EXPECT_EQ(SampleSwing(1.5f, record, swing), 0);
    EXPECT_EQ(swing[0], 1.0f);
    // The slide does not swing.
    EXPECT_EQ(SampleSwing(0.25f, FindMotion(1), swing), 0);
}

}  // namespace
