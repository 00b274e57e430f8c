/*
 * Checks that a set of effect instances counts as running as soon as one of them is playing and
 * still short of its end time. The cases mix finished and unfinished instances in different
 * positions, copy them into real containers and pass these on as a pointer and a count.
 */
#include "ui/menu/hub/effect_running.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect/effect_container.h"

namespace {

struct InstanceState {
    std::uint32_t playFlags;
    float time;
    float endTime;
};

constexpr std::uint32_t kPlaying = zuno::CEffectContainer::kPlaying;
constexpr std::uint32_t kStarted = zuno::CEffectContainer::kStarted;

TEST(EffectRunningTest, OneUnfinishedInstanceAnywhereKeepsTheSetRunning) {
    struct Case {
        const char* name;
        std::vector<InstanceState> instances;
        bool running;
    };
    // `stopped` lacks the playing flag, so being at 0.5 of 2.0 does not help it. `ended` sits
    // exactly on its end and is finished, while 1.99 still runs.
    const InstanceState stopped = {kStarted, 0.5f, 2.0f};
    const InstanceState ended = {kPlaying | kStarted, 2.0f, 2.0f};
    const InstanceState running = {kPlaying | kStarted, 1.99f, 2.0f};
    const InstanceState atZeroEnd = {kPlaying, 0.0f, 0.0f};
    // Without an end and without emitters nothing keeps the instance running.
    const InstanceState noEndNoEmitters = {kPlaying | kStarted, 5.0f, -1.0f};
    const Case cases[] = {
        {"none", {}, false},
        {"all finished", {stopped, ended, atZeroEnd, noEndNoEmitters}, false},
        {"last still before its end", {stopped, ended, running}, true},
        {"first still before its end", {running, ended}, true},
    };
    for (const Case& c : cases) {
        // Instances lie one after the other, as in an effect object.
        const auto instances = std::make_unique<zuno::CEffectContainer[]>(c.instances.size());
        // For the case without instances the array has length 0 and so does the set, so no element
        // is touched.
        for (std::size_t i = 0; i < c.instances.size(); ++i) {
            instances[i].playFlags = c.instances[i].playFlags;
            instances[i].time = c.instances[i].time;
            instances[i].endTime = c.instances[i].endTime;
        }
        // The set just points into the array, which `instances` keeps alive until the check is
        // done.
        const SEffectInstanceSet set = {instances.get(), static_cast<std::uint32_t>(c.instances.size())};
        EXPECT_EQ(IsAnyEffectInstanceRunning(set), c.running) << c.name;
    }
}

}  // namespace
