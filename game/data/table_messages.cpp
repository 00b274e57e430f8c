/*
 * Builds a line of menu text by picking a format from the text tables by index, filling it with
 * names or numbers, and then hiding names the player's progress has not opened yet.
 * FormatTableMessage offers a kind to FormatTargetMessage first and handles what that declines in
 * its own switch. Hiding rewrites the finished line in place, so it has to follow the printing.
 * Output is emptied up front, so early returns leave an empty line. The player variants remap
 * button glyphs instead and do no hiding.
 */
#include "game/data/table_messages.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "app/text_format.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "draw2d/text/text_tags.h"

namespace {

// Kind 34 passes an index into this table rather than a percentage: amount 2 prints 70.
constexpr std::uint32_t kRewardPercentages[5] = {25, 50, 70, 80, 100};
// Lies past the 500 entries of the name list, so looking up its name gives empty text.
constexpr std::uint32_t kNoBattle = 0xFFFF;

const char* Format(std::uint32_t index) {
    return GetMessageFormat(index);
}

// Amounts count from system text 352, so amount 5 gives text 357, the same one LevelText shows for
// level 5.
const char* SystemText(std::uint32_t amount) {
    return GetSystemText(amount + 352);
}

// The battle named at +0 of a 12853/8 row; none for a row outside the table.
std::uint32_t ConditionBattle(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= database->conditionGroups.size()) return kNoBattle;
    const auto& bytes = database->conditionGroups[row];
    // Two bytes, low one first: 0x34 and 0x12 give battle 0x1234.
    return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

void Print(char* out, const char* format, std::initializer_list<STextArg> args) {
    FormatText(out, kMessageLimit, format, args.begin(), args.size());
}

// A format with argument tags: a is argument 0, b argument 1.
void Tags(char* out, const char* format, const char* a, STextArg b) {
    CTagArgs args;
    args.SetString(0, a);
    // The second argument keeps its own type, so one helper serves both name-and-number and
    // name-and-text formats.
    if (b.kind == STextArg::EKind::kString) {
        args.SetString(1, b.text);
    } else {
        args.SetNumber(1, b.number);
    }
    // A result of 0 counts as failure and leaves an empty line, so partly expanded text is not
    // shown.
    if (ExpandArgumentTags(out, format, args) == 0) out[0] = '\0';
}

// Shows or hides the names of out's hidden-name tags.
void HideNames(char* out, bool hide) {
    ExpandHiddenNameTags(out, out, hide ? 1 : 0);
}

// A battle's names stay hidden until its stage entry is available (obtained or provided).
void HideByBattle(char* out, std::uint32_t battle) {
    const CProgressRecord* record = GetProgressRecord();
    // The range test must come before the array access. Without a progress record, or with a
    // battle outside the stage entries, the names stay hidden.
    const bool reached = record != nullptr && battle < kStageEntryCount &&
                         IsContentAvailable(record->contentFlags.stageEntries[battle][0]);
    HideNames(out, !reached);
}

// A character's names stay hidden while the key entry of its entry row has no points, or, with
// byCounter, a 0 in its counter at +12.
void HideByCharacter(char* out, std::uint32_t entryRow, bool byCounter) {
    constexpr std::uint32_t kMetCounter = 5;
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    bool met = false;
    // Missing data at either level leaves met false, so a row or key out of range hides the names
    // instead of indexing past a table.
    if (database != nullptr && record != nullptr && entryRow < std::size(database->entryRows)) {
        const std::uint32_t key = database->entryRows[entryRow].key;
        if (key < kCollectionKeyCount) {
            const SCollectionKey& entry = record->collections.keys[key];
            met = (byCounter ? entry.counters[kMetCounter] : entry.points) != 0;
        }
    }
    HideNames(out, !met);
}

STextArg Number(std::uint32_t value) {
    return STextArg::Number(static_cast<std::int32_t>(value));
}

// Amounts 2 to 5 have their own answer; 0, 1 and anything above 5 read as "1". Level 5 is a system
// text, which is why this returns a string and not a number.
const char* LevelText(std::uint32_t amount) {
    switch (amount) {
        case 5:
            return GetSystemText(357);
        case 4:
            return "4";
        case 3:
            return "3";
        case 2:
            return "2";
        default:
            return "1";
    }
}

// Kinds whose message names the target's character when there is one.
bool FormatTargetMessage(std::uint32_t kind, std::uint32_t amount, std::uint32_t target, std::uint32_t value,
                         char* out) {
    // Kinds 6 and 22 take targets up to 205 as named; the other kinds here stop at 46. A target of
    // 100 is therefore a name for kind 6 but means no character for kind 0.
    const bool wideTarget = kind == 6 || kind == 22;
    const bool named = wideTarget ? target <= 205 : target < 47;
    // Fetched before named is consulted; a target outside the entry table gives empty text, which
    // the unnamed branches ignore.
    const char* name = GetEntryNameText(target);
    switch (kind) {
        case 0:
        case 17:
            named ? Tags(out, Format(1), name, Number(amount)) : Print(out, Format(0), {Number(amount)});
            return true;
        case 1:
        case 18:
            named ? Tags(out, Format(19), name, Number(amount)) : Print(out, Format(12), {Number(amount)});
            return true;
        case 2:
        case 19:
            // Unlike its neighbours this named format goes through Print, so the arguments are
            // matched by order: the string first, then the number.
            named ? Print(out, Format(20), {STextArg::String(name), Number(amount)})
                  : Print(out, Format(13), {Number(amount)});
            return true;
        case 3:
        case 20:
            named ? Tags(out, Format(21), name, Number(amount)) : Print(out, Format(14), {Number(amount)});
            return true;
        case 6:
        case 22:
            named ? Tags(out, Format(22), name, Number(amount)) : Print(out, Format(5), {Number(amount)});
            return true;
        case 10:
        case 23:
            if (named) {
                Tags(out, Format(23), name, STextArg::String(SystemText(amount)));
            } else {
                // Without a character the line names the battle in value instead, and that name is
                // the one that may have to stay hidden.
                Tags(out, Format(9), GetNameListText(value), STextArg::String(SystemText(amount)));
                HideByBattle(out, value);
            }
            return true;
        case 11:
        case 24:
            if (named) {
                Tags(out, Format(11), name, STextArg::String(GetNameListText(value)));
            } else {
                Print(out, Format(10), {STextArg::String(GetNameListText(value))});
            }
            // Both branches above print the battle's name, so hiding applies to either.
            HideByBattle(out, value);
            return true;
        default:
            // False means out was not touched, and the caller goes on with its own switch.
            return false;
    }
}

// The text with its action glyphs remapped to the player's buttons and its generic glyphs to the
// controller, printed into out.
void CopyForPlayer(const char* text, int player, char* out) {
    char first[kButtonTagLimit] = {};
    char second[kButtonTagLimit];
    // The buffer starts zeroed and its last byte is not copied over, so a longer text is cut but
    // still terminated.
    std::strncpy(first, text, sizeof(first) - 1);
    RemapActionGlyphs(player, first, second);
    // The first buffer's contents are no longer needed after the action remap, so it serves as the
    // destination of the second pass.
    RemapControllerGlyphs(second, first, 0);
    // Passing the text as an argument keeps percent signs in it from being read as format codes.
    Print(out, "%s", {STextArg::String(first)});
}

}  // namespace

void FormatTableMessage(std::uint32_t kind, std::uint32_t amount, std::uint32_t target, std::uint32_t value,
                        char* out) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (kind >= kTableMessageKinds) return;
    if (FormatTargetMessage(kind, amount, target, value, out)) return;
    // Together with FormatTargetMessage this covers kinds 0 to 37. Several kinds share a body and
    // differ in the format index worked out from the kind.
    switch (kind) {
        case 4: {
            // Here amount is a row of the condition table, not a quantity.
            const std::uint32_t battle = ConditionBattle(amount);
            Print(out, Format(2), {STextArg::String(GetNameListText(battle))});
            HideByBattle(out, battle);
            break;
        }
        case 5:
        case 21:
            Print(out, Format(kind == 5 ? 4 : 34),
                  {STextArg::String(GetEntryNameText(target)), STextArg::String(LevelText(amount))});
            HideByCharacter(out, target, false);
            break;
        case 7:
        case 8:
            Print(out, Format(kind == 7 ? 6 : 7), {Number(amount)});
            break;
        case 9:
        case 14:
        case 15:
        case 16:
        case 25:
        case 26:
        case 30: {
            // Kind 9 is tested first because the kind <= 16 branch would send it to 11. The
            // results are 9 to 8, 14 to 16, 15 to 17, 16 to 18, 25 to 24, 26 to 25 and 30 to 29.
            const std::uint32_t index = kind == 9 ? 8 : kind <= 16 ? kind + 2 : kind == 30 ? 29 : kind - 1;
            Print(out, Format(index), {});
            break;
        }
        case 12: {
            // Amount packs two values as row x 9 + number: 25 is condition row 2 with the number
            // 7.
            const std::uint32_t battle = ConditionBattle(amount / 9);
            Print(out, Format(3), {STextArg::String(GetNameListText(battle)), Number(amount % 9)});
            HideByBattle(out, battle);
            break;
        }
        case 13:
        case 36:
        case 37:
            // Kind 13 uses format 15, 36 uses 38 and 37 uses 39, the last of the 40 formats in the
            // list.
            Print(out, Format(kind == 13 ? 15 : kind + 2), {Number(amount)});
            break;
        case 27:
        case 28:
        case 29:
        case 35:
            Print(out, Format(kind == 35 ? 37 : kind - 1), {STextArg::String(SystemText(amount))});
            break;
        case 31:
            // This kind carries its character in amount, not in target, and goes by the met
            // counter instead of the points.
            Print(out, Format(30), {STextArg::String(GetEntryNameText(amount))});
            HideByCharacter(out, amount, true);
            break;
        case 32:
        case 33:
            Print(out, Format(kind), {STextArg::String(GetEntryNameText(target)), Number(amount)});
            break;
        case 34: {
            // Percentage indexes above 4 are not expected; they count as the full reward.
            const std::uint32_t percent = amount < 5 ? kRewardPercentages[amount] : 100;
            // Amount is taken by the percentage index, so the condition row comes in value.
            const std::uint32_t battle = ConditionBattle(value);
            Tags(out, Format(36), GetNameListText(battle), Number(percent));
            HideByBattle(out, battle);
            break;
        }
        default:
            break;
    }
}

void FormatUnlockText(char* out, std::uint32_t row) {
    if (out == nullptr) return;
    out[0] = '\0';
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= database->unlockRows.size()) return;
    const auto& unlock = database->unlockRows[row];
    // The text index is stored low byte first in bytes 10 and 11; an index past the list gives an
    // empty format.
    const char* format = GetResultText(static_cast<std::uint32_t>(unlock[10] | (unlock[11] << 8)));
    const std::uint32_t direct = unlock[5];
    const std::uint32_t shop = unlock[6];
    // 255 means no direct reward. A direct reward takes precedence: its branch returns in every
    // case, so the shop byte counts only when there is none.
    if (direct != 255) {
        if (direct >= database->directRewards.size()) return;
        switch (database->directRewards[direct][0]) {
            case 0: {
                const std::uint32_t gallery = unlock[22];
                if (gallery >= database->galleryRows.size()) return;
                const auto& names = database->galleryRows[gallery];
                // The first name that is not 255 wins, tried in the order 1, 3, 2. With all three
                // at 255 the line stays empty.
                if (names[1] != 255) {
                    Print(out, format, {STextArg::String(GetKind2NameA(names[1]))});
                } else if (names[3] != 255) {
                    Print(out, format, {STextArg::String(GetKind2NameC(names[3]))});
                } else if (names[2] != 255) {
                    Print(out, format, {STextArg::String(GetKind2NameB(names[2]))});
                }
                return;
            }
            case 1: {
                const std::uint32_t group = unlock[21];
                if (group >= database->file12856Table4.size()) return;
                Print(out, format,
                      {STextArg::String(GetTableText(4, 11, database->file12856Table4[group][2]))});
                return;
            }
            case 2: {
                const std::uint32_t character = unlock[20];
                if (character >= std::size(database->characterRows)) return;
                // Two steps: the character row gives an entry row, and that gives its second name.
                Print(out, format,
                      {STextArg::String(GetEntryNameText2(database->characterRows[character].entryRow))});
                return;
            }
            case 3:
            case 4:
            case 5:
                // These rewards have no name to insert, so the text is printed as an argument and
                // its percent signs stay literal.
                Print(out, "%s", {STextArg::String(format)});
                return;
            default:
                return;
        }
    }
    if (shop == 255 || shop >= database->shopRewards.size()) return;
    const std::uint32_t kind = database->shopRewards[shop][0];
    // Shop kinds 1 to 4 and 6 to 9 show their text as it is; 5 and anything outside 1 to 9 leave
    // out empty.
    if (kind >= 1 && kind <= 9 && kind != 5) Print(out, "%s", {STextArg::String(format)});
}

void GetMessageTextForPlayer(std::uint32_t index, int player, char* out) {
    if (out == nullptr) return;
    CopyForPlayer(GetMessageText(index), player, out);
}

void GetDescriptionTextForPlayer(std::uint32_t index, std::uint32_t set, int player, char* out) {
    if (out == nullptr) return;
    // Computed in 64 bits so that a huge set cannot wrap back into range: set 14316558 with index
    // 0 would become 104 in 32 bits. Set 2 with index 299 gives 899, the last description.
    const std::uint64_t entry = std::uint64_t{set} * 300 + index;
    CopyForPlayer(entry <= 899 ? GetTableText(1, 1, static_cast<std::uint32_t>(entry)) : "", player, out);
}

void FormatTextWithMarks(std::uint32_t index, std::uint32_t count, int player, char* out) {
    if (out == nullptr) return;
    GetMessageTextForPlayer(index, player, out);
    const STextArg mark = STextArg::String(GetSystemText(241));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Measured again on each pass because the previous mark moved the end. A line of 500 bytes
        // leaves 12 for the next mark and its terminator.
        const std::size_t length = std::strlen(out);
        // A full line stops taking marks.
        if (FormatText(out + length, kMessageLimit - length, "%s", &mark, 1) < 0) return;
    }
}
