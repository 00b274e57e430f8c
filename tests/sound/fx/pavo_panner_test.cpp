#include "sound/fx/pavo_panner.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr float kPi = 3.14159265f;

class PannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        panner.Reset();
        Listen({0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 0});
    }

    void Listen(const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& front,
                const zuno::S_VECTOR4& velocity, float scale = 1.0f) {
        panner.SetListener(position, front, {0, 1, 0, 0}, velocity, scale, 1.0f, 1.0f);
        panner.RebuildView();
    }

    // An emitter on the horizontal circle of radius r around the origin, at angle from straight ahead
    // (positive to the right).
    void PlaceAt(float angle, float radius = 5.0f) {
        emitter.position = {radius * std::sin(angle), 0.0f, -radius * std::cos(angle), 0.0f};
        emitter.Update(panner);
    }

    PavoPanner panner{};
    PavoEmitter emitter;
};

TEST_F(PannerTest, SpeakerAnglesMustLieInTheirQuadrants) {
    EXPECT_FALSE(panner.SetSpeakerAngles(kPi / 2, 2.0f));
    EXPECT_FALSE(panner.SetSpeakerAngles(0.5f, 1.5f));
    EXPECT_FALSE(panner.SetSpeakerAngles(0.0f, 2.0f));
    EXPECT_EQ(panner.frontAngles[1], kPi / 6);
    EXPECT_TRUE(panner.SetSpeakerAngles(0.7853982f, 2.3561945f));
    EXPECT_EQ(panner.frontAngles[0], -0.7853982f);
    EXPECT_EQ(panner.rearAngles[1], 2.3561945f);
}

struct SPanCase {
    float angle;
    float x;
    float y;
};

// Outside the minimum distance the spread is 1, so the pan is the layout's position of the angle.
constexpr SPanCase kPanCases[] = {
    {0.0f, 0.0f, -1.0f},          // ahead
    {kPi / 6, 1.0f, -1.0f},       // the right front speaker
    {kPi / 12, 0.5f, -1.0f},      // half way to it
    {kPi / 2, 1.0f, 0.0f},        // right
    {-kPi / 2, -1.0f, 0.0f},      // left
    {2 * kPi / 3, 1.0f, 1.0f},    // the right rear speaker
    {kPi, 0.0f, 1.0f},            // behind
    {-5 * kPi / 6, -0.5f, 1.0f},  // half way from the left rear speaker to behind
};

TEST_F(PannerTest, AnglesMapOntoTheSpeakerLayout) {
    for (const SPanCase& c : kPanCases) {
        PlaceAt(c.angle);
        EXPECT_NEAR(emitter.panX, c.x, 1e-5f) << c.angle;
        EXPECT_NEAR(emitter.panY, c.y, 1e-5f) << c.angle;
        EXPECT_NEAR(emitter.distance, 5.0f, 1e-5f);
    }
}

TEST_F(PannerTest, InsideTheMinimumDistanceThePanSpreadsTowardsTheMiddle) {
    emitter.minDistance = 10.0f;
    PlaceAt(0.0f, 5.0f);
    // h = 5, m = 5, o = (5 / 5) x 5 / 10.
    EXPECT_NEAR(emitter.panY, -0.5f, 1e-6f);
    emitter.position = {0, 0, 0, 0};
    emitter.Update(panner);
    EXPECT_EQ(emitter.panX, 0.0f);
    EXPECT_EQ(emitter.panY, 0.0f);
    EXPECT_EQ(emitter.attenuation, 1.0f);
}

TEST_F(PannerTest, TheViewFollowsTheListener) {
    Listen({10, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
    emitter.position = {15, 0, 0, 0};
    emitter.Update(panner);
    EXPECT_NEAR(emitter.panX, 0.0f, 1e-6f);
    EXPECT_NEAR(emitter.panY, -1.0f, 1e-6f);
    emitter.position = {10, 0, 5, 0};  // +z is to the right of a listener looking along +x
    emitter.Update(panner);
    EXPECT_NEAR(emitter.panX, 1.0f, 1e-6f);
}

struct SDistanceCase {
    float distance;
    float attenuation;
    std::uint32_t cutoff;
};

// Minimum 1, maximum 100, rolloff 1; distance filter factor 1.
constexpr SDistanceCase kDistanceCases[] = {
    {1.0f, 1.0f, 8000},   {2.0f, 0.5f, 8000},   {7.0f, 1.0f / 7.0f, 4571}, {10.0f, 0.1f, 3636},
    {100.0f, 0.01f, 509}, {1000.0f, 0.01f, 53}, {1000000.0f, 0.01f, 10},
};

TEST_F(PannerTest, AttenuationAndCutoffFallWithDistance) {
    emitter.maxDistance = 100.0f;
    emitter.distanceFilterFactor = 1.0f;
    for (const SDistanceCase& c : kDistanceCases) {
        PlaceAt(0.0f, c.distance);
        EXPECT_NEAR(emitter.attenuation, c.attenuation, c.attenuation * 1e-5f) << c.distance;
        EXPECT_EQ(emitter.cutoff, c.cutoff) << c.distance;
    }
    emitter.distanceFilterFactor = 0.0f;
    PlaceAt(0.0f, 50.0f);
    EXPECT_EQ(emitter.cutoff, 0u);
    emitter.distanceFilterFactor = NAN;
    PlaceAt(0.0f, 50.0f);
    EXPECT_EQ(emitter.cutoff, 0u);
    // With fixed distances the minimum is not scaled: at scale 2 a distance of 5 counts as 10.
    Listen({0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 0}, 2.0f);
    emitter.minDistance = 10.0f;
    emitter.fixedDistances = 1;
    PlaceAt(0.0f, 5.0f);
    EXPECT_EQ(emitter.attenuation, 1.0f);
    emitter.fixedDistances = 0;
    PlaceAt(0.0f, 5.0f);
    EXPECT_EQ(emitter.attenuation, 1.0f);
    emitter.minDistance = 1.0f;
    PlaceAt(0.0f, 5.0f);
    EXPECT_NEAR(emitter.attenuation, 2.0f / 10.0f, 1e-6f);
}

TEST_F(PannerTest, DopplerFollowsTheVelocitiesAlongTheLine) {
    emitter.position = {0, 0, -100, 0};
    emitter.velocity = {0, 0, -34.35f, 0};  // moving away at a tenth of the speed of sound
    emitter.Update(panner);
    const float u = 100.0f / std::sqrt(100.0f * 100.0f + 1.0f);
    EXPECT_NEAR(emitter.frequencyRatio, 343.5f / (34.35f * u + 343.5f), 1e-6f);
    EXPECT_EQ(emitter.attenuation, 0.01f);

    // Approaching faster than sound: silenced.
    emitter.velocity = {0, 0, 400.0f, 0};
    emitter.Update(panner);
    EXPECT_EQ(emitter.frequencyRatio, 1.0f);
    EXPECT_EQ(emitter.attenuation, 0.0f);

    panner.dopplerFactor = 0.0f;
    emitter.Update(panner);
    EXPECT_EQ(emitter.frequencyRatio, 1.0f);
    EXPECT_EQ(emitter.attenuation, 0.01f);
}

TEST_F(PannerTest, AnEmitterAtNoFiniteDistanceIsSilent) {
    emitter.panX = 0.5f;
    emitter.position = {std::numeric_limits<float>::infinity(), 0, 0, 0};
    emitter.Update(panner);
    EXPECT_EQ(emitter.distance, std::numeric_limits<float>::max());
    EXPECT_EQ(emitter.attenuation, 0.0f);
    EXPECT_EQ(emitter.panX, 0.0f);
    EXPECT_EQ(emitter.cutoff, 0u);
}

TEST_F(PannerTest, TheFocusPointMovesTheCentreOfTheSpread) {
    panner.SetFocus(-1.0f, 0.5f);
    EXPECT_EQ(panner.focus.z, 0.0f);
    EXPECT_EQ(panner.focusFactor, 0.5f);
    panner.SetFocus(10.0f, -1.0f);
    EXPECT_EQ(panner.focus.z, -10.0f);
    // Seen from (0, 0, -10) an emitter at (5, 0, -10) lies straight to the right, half the radius out.
    emitter.position = {5, 0, -10, 0};
    emitter.Update(panner);
    EXPECT_NEAR(emitter.panX, 0.5f, 1e-6f);
    EXPECT_NEAR(emitter.panY, 0.0f, 1e-6f);
}

}  // namespace
