#include "game/unit/attack_instance.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

TEST(AttackInstanceTest, TheParameterUnitIsTheActiveSummonerThenTheRedirectTarget) {
    const struct {
        const char* name;
        bool linked;
        bool summonerActive;
        bool summonerLeaving;
        bool redirected;
        bool summonerIsPlayer;
        // 0 the unit itself, 1 its summoner, 2 the unit it is redirected to.
        int expected;
    } cases[] = {
        {"plain unit", false, true, false, false, false, 0},
        {"linked unit", true, true, false, false, false, 1},
        {"linked unit of a player", true, true, false, false, true, 1},
        {"summoner gone", true, false, false, false, false, 0},
        {"summoner leaving next frame", true, true, true, false, false, 0},
        {"redirected", false, true, false, true, false, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUnit unit;
        CUnit summoner;
        CUnit redirect;
        if (test.linked) unit.kindFlags |= CUnit::kKindLinked;
        unit.summoner = &summoner;
        if (test.summonerActive) summoner.status.statusFlags.words[0] |= CUnitStatus::kActive;
        if (test.summonerLeaving) summoner.model.NextHalf().flags |= CUnitModel::kFrameRemove;
        if (test.summonerIsPlayer) summoner.kindFlags |= CUnit::kKindPlayer;
        if (test.redirected) unit.ailmentFlags |= CUnit::kAilmentRedirect;
        unit.redirectUnit = &redirect;

        CAttackInstance attack;
        attack.flags = CAttackInstance::kFlagPlayerParameter | CAttackInstance::kFlagLive;
        attack.SetParameterUnit(&unit);
        const CUnit* expected[] = {&unit, &summoner, &redirect};
        EXPECT_EQ(attack.parameterUnit, expected[test.expected]);
        EXPECT_EQ(attack.flags, test.summonerIsPlayer
                                    ? CAttackInstance::kFlagPlayerParameter | CAttackInstance::kFlagLive
                                    : CAttackInstance::kFlagLive);
    }
}

}  // namespace
