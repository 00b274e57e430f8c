/*
 * Checks how frame animators choose, advance and look up texture frames, and how a spawn fills a
 * particle's draw data in nine layouts. The direct tests build an animator as raw bytes, view it
 * as S_FRAME_ANIMATOR and run it on a hand-made S_FRAME_STATE. The layout tests go through a
 * ParticleRig instead: a template with recognisable bytes goes into an emitter record, Build joins
 * it to an instance, Spawn writes the particle, and checks then read that particle at fixed byte
 * offsets. Build has to come before Spawn, and Spawn before Reverse or a read of the particle.
 */
#include "engine/effect/particles/frame_animator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/effect/particles/emission_controller.h"
#include "tests/engine/effect/particles/particle_rig.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::EmitterInstanceWriter;
using content::FrameRect;
using content::SpawnProgramWriter;
namespace inst = effect_format::instance;

// Frame i's rectangle is (i, 10 i, i + 0.25, 10 i + 0.5).
std::vector<FrameRect> Frames(int n) {
    std::vector<FrameRect> frames;
    for (int i = 0; i < n; ++i) {
        const auto f = static_cast<float>(i);
        // A left edge equal to the frame number lets a test name the chosen frame from `ua` alone,
        // and the factor 10 keeps a swapped u and v from passing for frames above 0.
        frames.push_back({f, 10 * f, f + 0.25f, 10 * f + 0.5f});
    }
    return frames;
}

// Owns the bytes behind an animator and shows them as the engine's struct without parsing. The
// references handed out point into `bytes`, so they last no longer than this object and would
// dangle if the vector were resized.
struct AnimatorBytes {
    explicit AnimatorBytes(const Bytes& b) : bytes(b) {}
    const S_FRAME_ANIMATOR& operator*() const {
        return *reinterpret_cast<const S_FRAME_ANIMATOR*>(bytes.data());
    }
    // `**this` goes through operator* above, so both operators share one cast.
    const S_FRAME_ANIMATOR* operator->() const { return &**this; }
    Bytes bytes;
};

TEST(FrameAnimatorTest, ClockedFramesWrapAndAreDrawnTruncated) {
    const AnimatorBytes animator(content::FrameAnimator(1, 10.0f, Frames(8)));
    // Start frame 6, current frame 6, then the length 1 and the clock 0.25. At 10 frames per unit
    // of clock the animator has moved 2.5 frames, and 6 + 2.5 = 8.5 wraps over 8 frames to 0.5.
    S_FRAME_STATE state = {6, 6.0f, 1.0f, 0.25f};
    animator->AdvanceFrame(&state);
    EXPECT_FLOAT_EQ(state.current, 0.5f);
    // The same numbers passed directly must give the same frame as the state did, so the two
    // routes cannot drift apart.
    EXPECT_FLOAT_EQ(animator->FrameAtClock(0.0f, 6, 0.25f, 1.0f), 0.5f);
    S_TEXTURE_RECT rect;
    // The cast drops the fraction, turning 0.5 into frame 0. The rectangle is therefore frame 0's
    // own and not a blend with frame 1, whose left edge is 1.
    animator->GetFrameRect(&rect, static_cast<std::uint32_t>(state.current), state.clock);
    EXPECT_EQ(rect.ua, 0.0f);
}

TEST(FrameAnimatorTest, KindsPickStartAndIndexFrames) {
    const AnimatorBytes fixed(content::FrameAnimator(0, 0.0f, Frames(4)));
    S_FRAME_STATE state{};
    // The start value is reduced by the frame count: 10 mod 4 = 2. It goes into both the start and
    // the current frame.
    fixed->PickStartFrame(&state, 10);
    EXPECT_EQ(state.start, 2u);
    EXPECT_EQ(state.current, 2.0f);
    // An index past the end wraps as well: 7 mod 4 = 3.
    EXPECT_EQ(fixed->GetFrameIndex(7), 3u);
    // Kind 0 has no motion, so advancing must leave the picked frame alone.
    fixed->AdvanceFrame(&state);
    EXPECT_EQ(state.current, 2.0f);

    const AnimatorBytes life(content::FrameAnimator(2, 2.0f, Frames(8)));
    // Kind 2 spreads its cycles over the length in the state: 2 of 4 units have passed, which is
    // half, and half of 2.0 is one frame on from the start frame 1.
    state = {1, 1.0f, 4.0f, 2.0f};
    life->AdvanceFrame(&state);
    EXPECT_FLOAT_EQ(state.current, 2.0f);

    // Stepped: two steps per frame, four frames.
    const AnimatorBytes stepped(content::FrameAnimator(3, 2.0f, Frames(4)));
    // The state counts steps here, not frames. Value 3 is frame 3 of 4, and at two steps per frame
    // that frame begins at step 6.
    stepped->PickStartFrame(&state, 3);
    EXPECT_EQ(state.start, 6u);
    // Going back from steps to frames divides and drops the remainder: 5 / 2 gives frame 2.
    EXPECT_EQ(stepped->GetFrameIndex(5), 2u);
    // Step 7 is the last of 4 x 2 = 8, so one more advance has to wrap to 0.
    state.current = 7.0f;
    stepped->AdvanceFrame(&state);
    EXPECT_EQ(state.current, 0.0f);
    S_TEXTURE_RECT rect;
    // The rectangle lookup takes a step too: step 5 is frame 2, whose left edge is 2.
    stepped->GetFrameRect(&rect, 5, 0.0f);
    EXPECT_EQ(rect.ua, 2.0f);
}

TEST(FrameAnimatorTest, ScrollingMovesTheRectangleByItsSpeed) {
    const AnimatorBytes scrolling(content::ScrollingFrameAnimator(512, -256, {{0.0f, 0.0f, 0.25f, 2.5f}}));
    S_TEXTURE_RECT rect;
    // Speeds are in 1/1024 of the texture per unit of clock: 512 / 1024 = 0.5 is added to both u
    // edges and -256 / 1024 = -0.25 to both v edges. The size of the rectangle is kept, and the
    // results are not wrapped into 0 to 1, as the va of -0.25 shows.
    scrolling->GetFrameRect(&rect, 0, 1.0f);
    EXPECT_FLOAT_EQ(rect.ua, 0.5f);
    EXPECT_FLOAT_EQ(rect.ub, 0.75f);
    EXPECT_FLOAT_EQ(rect.va, -0.25f);
    EXPECT_FLOAT_EQ(rect.vb, 2.25f);
}

TEST(FrameAnimatorTest, ColourFromTemplateAndFactors) {
    const Bytes instance = EmitterInstanceWriter()
                               .Constant(inst::kRedFactor, 2.0f)
                               .Constant(inst::kGreenFactor, 0.5f)
                               .Constant(inst::kBlueFactor, 1.0f)
                               .Constant(inst::kAlphaFactor, 1.5f)
                               .Build();
    const std::uint8_t colour[4] = {200, 100, 50, 255};
    std::uint8_t out[4] = {};
    // Colour bytes run blue, green, red, alpha, so the red factor applies to byte 2: 50 x 2 = 100.
    // Green gives 100 x 0.5 = 50 and blue leaves 200 unchanged. Alpha would be 255 x 1.5 = 382.5
    // and is held at 255 instead of overflowing the byte.
    SpawnKindColourFromTemplate(out, colour, instance.data());
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[3], 255);
}

TEST(FrameAnimatorTest, Picks) {
    const float table[4] = {10, 20, 30, 40};
    // The draw is scaled by the count to a one-based slot: 0.3 x 4 = 1.2 lands in slot 1, the
    // entry 10.
    EXPECT_EQ(PickUniformValue(table, 4, 0.3f), 10.0f);
    // 0.1 x 4 = 0.4 lands in slot 0, which stands before the table and yields 0 rather than an
    // entry.
    EXPECT_EQ(PickUniformValue(table, 4, 0.1f), 0.0f);
    EXPECT_EQ(PickUniformValue(table, 4, 1.0f), 40.0f);
    // An empty table also yields 0, so a caller cannot tell it from slot 0.
    EXPECT_EQ(PickUniformValue(table, 0, 0.5f), 0.0f);
    const float weights[3] = {0.5f, 0.3f, 0.2f};
    // Weights are summed from the last entry backwards: 0.1 falls within the final 0.2 and gives
    // index 2, 0.3 falls below 0.2 + 0.3 and gives 1, and 0.9 needs the full sum and gives 0.
    EXPECT_EQ(PickWeightedIndex(weights, 3, 0.1f), 2);
    EXPECT_EQ(PickWeightedIndex(weights, 3, 0.3f), 1);
    EXPECT_EQ(PickWeightedIndex(weights, 3, 0.9f), 0);
    // A draw above the total weight of 1.0 falls back to the last index, while an empty list gives
    // -1, which must not be used as an index.
    EXPECT_EQ(PickWeightedIndex(weights, 3, 1.5f), 2);
    EXPECT_EQ(PickWeightedIndex(weights, 0, 0.5f), -1);
}

// Kind 0 per layout, on a template whose header bytes 32 to 63 are 32 to 63, texture index 5, colour
// (200, 100, 50, 255) at every layout's colour offset, with the instance's first frame 3 and start value 9.
struct LayoutCase {
    const char* name;
    int layout;
    std::function<void(const ParticleRig&)> check;
};

class DrawSetUpTest : public ::testing::TestWithParam<LayoutCase> {};

// Builds one template that serves the nine layouts, spawns a particle from it and passes the rig
// to the case's own check. Fields of different layouts sit side by side in the template, so a
// value added for one layout must not overlap an offset that another check reads.
TEST_P(DrawSetUpTest, FillsTheLayoutsDrawHeader) {
    const LayoutCase& c = GetParam();
    Bytes tpl(kStride, 0);
    // A byte equal to its own offset shows at once when a header byte was copied from the wrong
    // place. This runs before the PutAt calls, which replace parts of the range; the other order
    // would wipe them.
    for (std::uint8_t i = 32; i < 64; ++i) tpl[i] = i;
    PutAt<std::uint16_t>(tpl, 32, 0);
    PutAt<std::uint16_t>(tpl, 42, 150);
    PutAt<std::uint16_t>(tpl, 44, 5);
    // Offset 48 serves layouts 0, 1, 6 and 7, 64 serves layout 8, 84 serves 3 and 4, and 132
    // serves 5.
    for (std::uint32_t at : {48u, 64u, 84u, 132u}) {
        const std::uint8_t colour[4] = {200, 100, 50, 255};
        std::memcpy(tpl.data() + at, colour, 4);
    }
    // This replaces bytes 60 to 63 of the numbered range, which is why ExpectHeader stops
    // comparing at 60.
    PutAt(tpl, 60, 2.5f);
    PutAt(tpl, 152, 3.0f);
    PutAt<std::uint32_t>(tpl, 192, 0x1234);
    PutAt<std::uint32_t>(tpl, 328, 2);
    PutAt(tpl, 332, 7.0f);
    PutAt(tpl, 344, 8.0f);
    PutAt(tpl, 368, 4.5f);
    content::EmitterRecordWriter record = RigRecord(tpl);
    // Layouts 3 and 5 reuse the record's words at 576 and 580; layout 6 reads them as its pick table.
    record.Flags(1u << 17)
        .Animator(content::FrameAnimator(0, 0.0f, Frames(4)))
        .Spawn(SpawnProgramWriter().DrawSetUp(c.layout));
    if (c.layout == 3 || c.layout == 5) record.SecondAnimator(content::FrameAnimator(0, 0.0f, Frames(4)));
    if (c.layout == 7) record.TrailAnimator(content::FrameAnimator(0, 0.0f, Frames(4)));
    if (c.layout == 6) record.PickTable(3, {10, 20, 30, 40});
    ParticleRig rig;
    // Factors of 1 keep the template's colour unchanged, so ExpectColour can compare exact bytes.
    rig.Build(record, EmitterInstanceWriter()
                          .Word(inst::kIntParameter, 3)
                          .Word(inst::kStartValue, 9)
                          .Constant(inst::kRedFactor, 1)
                          .Constant(inst::kGreenFactor, 1)
                          .Constant(inst::kBlueFactor, 1)
                          .Constant(inst::kAlphaFactor, 1));
    rig.Spawn();
    c.check(rig);
}

// Compares the copied header bytes below `end` with the template, where the value of a byte is its
// offset. Layouts whose colour sits at 48 pass 48; those with a later colour pass 64 and so cover
// 52 to 59 too.
void ExpectHeader(const ParticleRig& rig, std::uint32_t end) {
    // Starts at 34 because the kind, written as 0, occupies bytes 32 and 33.
    for (std::uint32_t i = 34; i < end; ++i) {
        // The writer row, texture index, extra byte, colour and free float hold other values.
        if ((i >= 42 && i <= 51 && i != 46) || i >= 60) continue;
        EXPECT_EQ(rig.particle[i], i) << i;
    }
    EXPECT_EQ(rig.At<std::uint16_t>(44), 8) << "texture index 5 plus the first frame 3";
}
void ExpectColour(const ParticleRig& rig, std::uint32_t at) {
    // Read as a little-endian word, the bytes 200, 100, 50, 255 are C8, 64, 32, FF, hence
    // 0xFF3264C8.
    EXPECT_EQ(rig.At<std::uint32_t>(static_cast<std::int32_t>(at)), 0xFF3264C8u) << at;
}
// `state` is the offset of the layout's frame state: the start frame as an integer, followed four
// bytes later by the current frame as a float. Start value 9 over four frames must give 1 in both.
void ExpectStart(const ParticleRig& rig, std::uint32_t state) {
    EXPECT_EQ(rig.At<std::uint32_t>(static_cast<std::int32_t>(state)), 1u) << "9 mod 4";
    EXPECT_EQ(rig.At<float>(static_cast<std::int32_t>(state) + 4), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DrawSetUpTest,
                         ::testing::Values(LayoutCase{"Sprite", 0,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 48);
                                                          ExpectColour(rig, 48);
                                                          ExpectStart(rig, 96);
                                                          EXPECT_EQ(rig.At<float>(64), 1.0f)
                                                              << "frame 1's rectangle";
                                                          EXPECT_EQ(rig.At<float>(60), 2.5f)
                                                              << "opcode 0 takes the free float";
                                                      }},
                                           LayoutCase{"Turned", 1,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 48);
                                                          ExpectColour(rig, 48);
                                                          ExpectStart(rig, 144);
                                                          // The second value of the rectangle, 10 x 1 for
                                                          // frame 1.
                                                          EXPECT_EQ(rig.At<float>(68), 10.0f);
                                                      }},
                                           LayoutCase{"Trail", 2,
                                                      [](const ParticleRig& rig) {
                                                          EXPECT_EQ(rig.At<std::uint32_t>(328), 2u);
                                                          EXPECT_EQ(rig.At<float>(332), 7.0f);
                                                          // The template has 7 at 332 but 0 at 336, so a 7
                                                          // here was put there by the spawn. The same goes for
                                                          // the 8 at 348, which the template holds at 344.
                                                          EXPECT_EQ(rig.At<float>(336), 7.0f);
                                                          EXPECT_EQ(rig.At<float>(348), 8.0f);
                                                          EXPECT_EQ(rig.At<std::uint32_t>(96), 224u);
                                                          EXPECT_EQ(rig.At<std::uint16_t>(100), 1u);
                                                          EXPECT_EQ(rig.At<float>(112), 1.0f) << "identity";
                                                          // Offset 20 into a matrix of four-float rows is row
                                                          // 1, column 1, a diagonal element and therefore 1 in
                                                          // an identity.
                                                          EXPECT_EQ(rig.At<float>(176 + 20), 1.0f);
                                                      }},
                                           LayoutCase{"RibbonBytes", 3,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 64);
                                                          ExpectColour(rig, 84);
                                                          ExpectStart(rig, 96);
                                                          EXPECT_EQ(rig.particle[82], 1);
                                                          EXPECT_EQ(rig.particle[83], 1);
                                                      }},
                                           LayoutCase{"Line", 4,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 64);
                                                          ExpectColour(rig, 84);
                                                      }},
                                           LayoutCase{"Swept", 5,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 64);
                                                          ExpectColour(rig, 132);
                                                          ExpectStart(rig, 160);
                                                          EXPECT_EQ(rig.particle[130], 1);
                                                      }},
                                           LayoutCase{"Intensity", 6,
                                                      [](const ParticleRig& rig) {
                                                          ExpectColour(rig, 48);
                                                          ExpectStart(rig, 160);
                                                          // v = 3 = 0.75 x 2^2.
                                                          EXPECT_EQ(rig.particle[47], 127);
                                                          // The exponent 2 is stored with 128 added, giving
                                                          // 130.
                                                          EXPECT_EQ(rig.At<std::int32_t>(152), 130);
                                                          // The pick is random, so the check accepts the four
                                                          // table entries and also 0, the result of a draw in
                                                          // slot 0.
                                                          const float pick = rig.At<float>(156);
                                                          EXPECT_TRUE(pick == 0.0f || pick == 10.0f ||
                                                                      pick == 20.0f || pick == 30.0f ||
                                                                      pick == 40.0f);
                                                      }},
                                           LayoutCase{"Mesh", 7,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 48);
                                                          ExpectColour(rig, 48);
                                                          ExpectStart(rig, 128);
                                                          EXPECT_EQ(rig.At<float>(368), 4.5f);
                                                          // The template's word at 372 is 0, so the second 4.5
                                                          // shows that the spawn duplicates the value from
                                                          // 368.
                                                          EXPECT_EQ(rig.At<float>(372), 4.5f);
                                                          EXPECT_EQ(rig.At<std::uint32_t>(144), 224u);
                                                      }},
                                           LayoutCase{"Chain", 8,
                                                      [](const ParticleRig& rig) {
                                                          ExpectHeader(rig, 64);
                                                          ExpectColour(rig, 64);
                                                          EXPECT_EQ(rig.At<std::uint32_t>(192), 0x1234u);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DrawSetUpResetTest, RewindsTheFrameClock) {
    content::EmitterRecordWriter record = RigRecord();
    record.Animator(content::FrameAnimator(1, 10.0f, Frames(8))).Spawn(SpawnProgramWriter().DrawSetUp(0));
    ParticleRig rig;
    rig.Build(record, EmitterInstanceWriter().Word(inst::kStartValue, 3));
    rig.Spawn();
    // Disturbs the current frame at 100, the clock at 108 and the rectangle at 64, each with a
    // value the reset cannot produce. The start frame at 96 is left alone, as the rewind needs it.
    rig.SetAt(100, 6.5f);
    rig.SetAt(108, 2.0f);
    rig.SetAt(64, -1.0f);
    // The current frame returns to the start frame 3 and the clock to 0, and the rectangle is
    // looked up again: its left edge is 3, not the -1 written above.
    rig.Reverse();
    EXPECT_EQ(rig.At<float>(100), 3.0f);
    EXPECT_EQ(rig.At<float>(108), 0.0f);
    EXPECT_EQ(rig.At<float>(64), 3.0f);
}

TEST(DrawSetUpResetTest, WithoutATextureBindingTheFirstFrameIsTheParameter) {
    ParticleRig rig;
    rig.Build(RigRecord(), EmitterInstanceWriter().Word(inst::kIntParameter, 4).Word(inst::kFrameRange, 3));
    // The first frame is drawn at random from 4 up to but not including 4 + 3, so a single draw
    // would prove little; twenty make a wrong bound likely to show.
    for (int i = 0; i < 20; ++i) {
        const std::uint32_t frame = EmitterInstance::PickFirstFrame(rig.instance);
        EXPECT_GE(frame, 4u);
        EXPECT_LT(frame, 7u);
    }
}

}  // namespace
}  // namespace zuno
