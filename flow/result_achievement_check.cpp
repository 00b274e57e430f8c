#include "flow/result_achievement_check.h"

#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"

namespace {

constexpr std::int32_t kItemKindStory = 0;
constexpr std::int32_t kItemKindSecret = 1;
constexpr std::uint32_t kItemStateAvailable = 2;
// Bytes of a character unlock row that name its characters (255 = none).
constexpr std::uint32_t kUnlockCharacterA = 5;
constexpr std::uint32_t kUnlockCharacterB = 6;
// A character counts as unlocked by its play-mode 0 flag.
constexpr std::uint32_t kUnlockModeFlag = 0;

template <class T, std::size_t N, class Predicate>
std::uint32_t CountIf(const T (&entries)[N], Predicate predicate) {
    std::uint32_t count = 0;
    for (const T& entry : entries) count += predicate(entry) ? 1 : 0;
    return count;
}

bool IsCharacterUnlocked(const CProgressRecord& record, std::uint8_t character) {
    return character < CCharacterProgress::kCount &&
           IsContentAvailable(record.characters[character].modeFlags[kUnlockModeFlag]);
}

bool AnyGroupComplete(const CProgressRecord& record) {
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        bool all = true;
        for (std::uint8_t cell : record.contentFlags.conditionGroups[group]) all = all && IsContentAvailable(cell);
        if (all) return true;
    }
    return false;
}

}  // namespace

bool CResultAchievementCheck::AllCharactersUnlocked(const CProgressRecord& record, const CParamDatabase& database) {
    for (const auto& row : database.growthKeyRows) {
        if (!IsCharacterUnlocked(record, row[kUnlockCharacterA]) &&
            !IsCharacterUnlocked(record, row[kUnlockCharacterB])) {
            return false;
        }
    }
    return true;
}

void CResultAchievementCheck::Evaluate(const CProgressRecord& record, const CParamDatabase& database,
                                       std::uint8_t (&flags)[kAchievementCount]) {
    const auto raise = [&flags](std::int32_t index, bool condition) {
        if (condition) flags[index] = 1;
    };
    const std::uint32_t entry = record.setup.stageEntry;
    for (std::int32_t i = 0; i < 6; ++i) raise(i, entry == kStoryEntries[i]);

    if (record.setup.gameMode == kFreeStoryMode) {
        std::uint32_t stagesCleared = 0;
        for (std::uint32_t item = 0; item < CProfileRecord::kBaseItemCount; ++item) {
            stagesCleared += record.profile.items[item].cleared != 0 ? 1 : 0;
        }
        raise(6, stagesCleared >= 5);
        raise(7, stagesCleared >= 15);
        const std::uint32_t selected = record.profile.Current().selectedItem;
        if (selected < CParamDatabase::kItemRowCount) {
            const std::int32_t kind = database.itemRows[selected].kind;
            raise(8, kind == kItemKindStory && record.profile.GetItemState(selected) == kItemStateAvailable);
            raise(9, kind == kItemKindSecret);
        }
    }

    // The local player online; of two players the better grade; else player 1's.
    raise(10, record.battle.ComputeGrade(2) == 0);
    EvaluateRecordRows(record, database, flags);
}

void CResultAchievementCheck::EvaluateRecordRows(const CProgressRecord& record, const CParamDatabase& database,
                                                 std::uint8_t (&flags)[kAchievementCount]) {
    const auto raise = [&flags](std::int32_t index, bool condition) {
        if (condition) flags[index] = 1;
    };
    raise(11, AnyGroupComplete(record));
    raise(12, CountGroupFlags(record) >= kConditionGroupCount * kConditionGroupFlags);

    const CCollectionArea& collections = record.collections;
    const std::uint32_t bonds =
        CountIf(collections.keys, [](const SCollectionKey& key) { return key.points >= kBondValueMax; });
    raise(19, bonds >= 1);
    raise(20, bonds >= 20);
    const std::uint32_t portraits = CountIf(
        collections.owned, [](const SCollectionOwned& owned) { return IsContentAvailable(owned.flags); });
    raise(21, portraits >= 1);
    raise(22, portraits >= 20);
    const std::uint32_t skills = CountIf(
        collections.list, [](const SCollectionListEntry& listed) { return IsContentAvailable(listed.flags); });
    raise(23, skills >= 1);
    raise(24, skills >= 20);

    raise(29, AllCharactersUnlocked(record, database));
}
