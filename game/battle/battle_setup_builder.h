// Least form: the builder builds no stage or roster and fills no record blocks; it keeps the parameters it
// was given.
// The battle setup builder: it builds the next battle's stage and roster from the session parameters.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CGameSessionParam;
struct StageRecordBlock;

class CBattleSetupBuilder {
public:
    static constexpr int kParamWords = 20;
    static constexpr std::uint32_t kRecordBlocks = 14;

    virtual ~CBattleSetupBuilder();
    // Builds the next battle from the 80-byte record; words 10 to 19 are read only here.
    void Build(const CGameSessionParam& param);

    zuno::IMemoryAllocator* owner = nullptr;
    std::uint32_t params[kParamWords] = {};
    // Block 0: the chosen scenario's mission section 0; blocks 1 to 13 those of the additional entries, in
    // list order (null while not taken). Stage set-up slot n reads block n.
    StageRecordBlock* recordBlocks[kRecordBlocks] = {};
};

// Creates the builder once on pool 6 and builds from the parameters; null when it cannot be made.
CBattleSetupBuilder* CreateBattleSetupBuilder(const CGameSessionParam& param);
// Destroys the builder and frees it on its pool with the stage's GI tables, then releases the current stage
// set-up slot when it is loaded; nothing is skipped for a missing builder.
void ReleaseBattleSetupBuilder();
CBattleSetupBuilder* GetBattleSetupBuilder();
