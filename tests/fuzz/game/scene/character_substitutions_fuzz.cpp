// A character substitution table of any bytes: resolving reads only the entries inside it and answers an id the
// table or the request gave.
#include <cstdlib>

#include "game/scene/scene_character_model.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/event_scene_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    const content::SCharacterSubstitutionSpec entries[] = {{1, 0, 10, 1, 10}, {0, 1, 20, 2, 30}};
    return {content::WriteCharacterSubstitutions(entries), content::WriteCharacterSubstitutions({}), fuzz::Bytes(3)};
}

void Run(fuzz::Input input) {
    const fuzz::Bytes table(input.begin(), input.end());
    SSceneCharacterKeys keys;
    keys.character[0] = 10;
    keys.character[2] = 20;
    for (std::int32_t kind = 0; kind < 2; ++kind) {
        std::int32_t id = 1;
        ResolveSceneCharacter(&id, keys, table.data(), static_cast<std::uint32_t>(table.size()), kind, nullptr);
        if (id < 0 || id > 0xFFFF) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(character_substitutions, Seeds, Run)
