#include "game/camera/effect_instance_pool.h"

#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"

namespace {

TEST(EffectInstanceTest, PollAsksOnlyTheBoundObjectOfABoneInstanceThatIsNotStoppingAndAlwaysAnswersOne) {
    // Never dereferenced: the poll only decides whether to ask it.
    auto* bound = reinterpret_cast<zuno::CEffectObject*>(std::uintptr_t{0x1000});
    const struct {
        const char* name;
        std::uint32_t flags;
        zuno::CEffectObject* effect;
        bool asks;
    } cases[] = {
        {"bone instance", CEffectInstance::kFlagFollowsBone | 0x1, bound, true},
        {"not on a bone", 0x1, bound, false},
        {"baking", CEffectInstance::kFlagFollowsBone | 0x400, bound, false},
        {"position only", CEffectInstance::kFlagFollowsBone | 0x800000, bound, false},
        {"no bound object", CEffectInstance::kFlagFollowsBone, nullptr, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TakeSeamCalls();
        CEffectInstance instance;
        instance.flags = test.flags;
        instance.effect = test.effect;
        EXPECT_EQ(instance.Poll(), 1);
        int asked = 0;
        for (const SSeamCall& call : TakeSeamCalls()) asked += std::string_view(call.name) == "CEffectInstance::Poll";
        EXPECT_EQ(asked, test.asks ? 1 : 0);
    }
}

}  // namespace
