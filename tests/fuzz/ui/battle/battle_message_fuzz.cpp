// The battle message file: loaded with every block, then every lookup walked over the ranges the file's
// counts name and a little past them; a text found must end inside the data.
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/battle_message_writer.h"
#include "ui/battle/battle_message_data.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::SBattleMessageFile small;
    small.logTexts = {"[CHARA] falls", ""};
    small.blocks = {{"a", "", "b"}};
    small.lineVoices = {{1, 2}};
    // 200 lies above the 127 that Run accepts from GetGeneratorKindWeight, so this seed exercises
    // the upper bound.
    small.kindWeights = {200, 1};
    return {content::WriteBattleMessageFile(content::BuildSampleBattleMessages(2)),
            content::WriteBattleMessageFile(small)};
}

void Run(fuzz::Input input) {
    if (LoadBattleMessageImage(input.data(), static_cast<std::uint32_t>(input.size()), 1) == 0) return;
    // Collects every result so that the lookups count as used; the comparison at the end keeps the
    // compiler from dropping them.
    std::size_t sum = 0;
    // Two indices past the count are tried as well: a count of 3 walks 0 to 4. The cap of 4096
    // bounds the time a huge count could take.
    for (std::uint32_t n = 0; n < GetLogTextCount() + 2 && n < 4096; ++n) {
        if (const char* text = GetLogTextSource(n)) sum += std::strlen(text);
        sum += static_cast<std::size_t>(GetLogDisplaySeconds(n));
    }
    // The limits here are fixed, not taken from the file, so each loaded input gets the same 210 *
    // 160 line lookups, whatever it holds.
    for (std::uint32_t block = 0; block < 210; ++block) {
        for (std::uint32_t line = 0; line < 160; ++line) {
            if (const char* text = GetBlockLineText(block, line)) sum += std::strlen(text);
            sum += GetLineVoiceId(block, line) + GetLineStyle(block, line) + GetLinePartnerList(block, line) +
                   GetLineRestriction(block, line) + GetLineChance(block, line);
        }
        for (std::uint32_t situation = 0; situation < 40; ++situation)
            sum += static_cast<std::size_t>(GetSituationLineVoice(block, situation, 0, 0) + 1);
    }
    for (std::uint32_t kind = 0; kind < 20; ++kind) {
        const std::int32_t weight = GetGeneratorKindWeight(kind);
        if (weight < 0 || weight > 127) std::abort();
    }
    // Walks twelve pairs that add up to 80, from (0, 80) to (77, 3).
    for (std::uint32_t a = 0; a < 80; a += 7) sum += static_cast<std::size_t>(GetRelation(a, 80 - a) + 128);
    // Comes after the last lookup, and leaves the next input to start without this file's data.
    FreeBattleMessageData();
    if (sum == 1) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(battle_message, Seeds, Run)
