#include "ui/menu/hub/effect_running.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/effect/effect_container.h"

namespace {

zuno::CEffectContainer Instance(std::uint32_t playFlags, float time, float endTime) {
    zuno::CEffectContainer instance;
    instance.playFlags = playFlags;
    instance.time = time;
    instance.endTime = endTime;
    return instance;
}

constexpr std::uint32_t kPlaying = zuno::CEffectContainer::kPlaying;
constexpr std::uint32_t kStarted = zuno::CEffectContainer::kStarted;

TEST(EffectRunningTest, OneUnfinishedInstanceAnywhereKeepsTheSetRunning) {
    struct Case {
        const char* name;
        std::vector<zuno::CEffectContainer> instances;
        bool running;
    };
    const zuno::CEffectContainer stopped = Instance(kStarted, 0.5f, 2.0f);
    const zuno::CEffectContainer ended = Instance(kPlaying | kStarted, 2.0f, 2.0f);
    const zuno::CEffectContainer running = Instance(kPlaying | kStarted, 1.99f, 2.0f);
    const zuno::CEffectContainer atZeroEnd = Instance(kPlaying, 0.0f, 0.0f);
    const Case cases[] = {
        {"none", {}, false},
        {"all finished", {stopped, ended, atZeroEnd}, false},
        {"last still before its end", {stopped, ended, running}, true},
        {"first still before its end", {running, ended}, true},
    };
    for (const Case& c : cases) {
        std::vector<zuno::CEffectContainer> instances = c.instances;
        const SEffectInstanceSet set = {instances.data(), static_cast<std::uint32_t>(instances.size())};
        EXPECT_EQ(IsAnyEffectInstanceRunning(set), c.running) << c.name;
    }
}

}  // namespace
