/*
 * Turns newly available content in the progress record into a queue of notices and shows them one
 * by one in an OK dialog over a dimmed screen. Reset sets the mode and empties the queue, Collect
 * walks the flags and queues what is new, and ShowNext and Draw then advance and paint the
 * display. A flag is marked with kContentGranted when it is told or quietly passed over, so it is
 * not new again. The collectors share one queue of fixed length and test for room before marking a
 * flag that needs a notice, which keeps an untold flag new for a later Collect.
 */
#include "ui/widgets/notice_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "app/application.h"
#include "app/text_format.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "draw2d/text/text_buffer_pool.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::uint8_t kNone8 = 255;
// The flag word reports a suspended battle that was discarded (0x40), or discarded for the language (0x80).
constexpr std::uint32_t kBattleDiscardedBit = 0x40;
constexpr std::uint32_t kBattleDiscardedLanguageBit = 0x80;
// The play modes told about, with their notice values: the first four and the sixth.
constexpr std::uint32_t kToldPlayModes[] = {0, 1, 2, 3, 5};
// Growth key rows hold their two characters from this byte on.
constexpr std::uint32_t kGrowthKeyCharacter = 5;
// Collection groups: key reward flag 0 of each key entry, the pair table, the 81-row and 80-row tables, and
// the gallery rows, whose first defined column index (of four, from byte 1) selects the flag.
constexpr std::uint32_t kKeyEntries = 64;
constexpr std::uint32_t kPairRows = 75;
constexpr std::uint32_t kTable81Rows = 81;
constexpr std::uint32_t kTable80Rows = 80;
constexpr std::uint32_t kGalleryFirstColumn = 1;
constexpr std::uint32_t kGalleryColumns = 4;
// The unlock table's rows whose first byte is 0 are the shop's.
constexpr std::uint32_t kUnlockRows = 210;
// The stage entries whose flags the stage notice tells about.
constexpr std::uint32_t kStageEntriesTold = 20;

// Kind 7 names its character twice, as kind 8 does; nothing collects it.
constexpr std::int32_t kKindNameTwice = 7;
// System texts of the kinds; kind 2 by its value.
constexpr std::uint32_t kKindTexts[CNoticeWindow::kKindNone] = {27,  28,  0,   57, 59, 50,
                                                                192, 196, 197, 64, 66, 207};
constexpr std::int32_t kPlayModeWithText = 1;
constexpr std::int32_t kSecondPlayModeWithText = 6;
constexpr std::uint32_t kPlayModeText = 60;
constexpr std::uint32_t kSecondPlayModeText = 61;

// A character's flags, as the collectors read them: the five growth flags in record order, the unlock flag
// and the sixteen reward (costume) flags.
std::uint8_t& FirstGrowthFlag(CCharacterProgress& c) {
    return c.modeFlags[0];
}
std::uint8_t& SecondGrowthFlag(CCharacterProgress& c) {
    return c.modeFlags[1];
}
std::uint8_t& FurtherGrowthFlag(CCharacterProgress& c, std::int32_t which) {
    return which == 0 ? c.modeFlags[2] : c.unlockFlags[0];
}
std::uint8_t& FifthGrowthFlag(CCharacterProgress& c) {
    return c.unlockFlags[1];
}
std::uint8_t& UnlockFlag(CCharacterProgress& c) {
    return c.capFlag;
}

// New means available and not yet marked; the kContentGranted mark is what keeps a notice from
// coming twice.
bool IsNew(std::uint8_t flag) {
    return IsContentAvailable(flag) && (flag & kContentGranted) == 0;
}

// Answers null without a progress record and for an index at or past kCount, so callers can pass
// the bytes of a key row unchecked and skip on null.
CCharacterProgress* CharacterRecord(std::uint32_t character) {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr && character < CCharacterProgress::kCount ? &record->characters[character]
                                                                       : nullptr;
}

// The two characters of a growth key row, 255 for none.
std::uint8_t GrowthKey(const CParamDatabase& db, std::uint32_t row, std::uint32_t which) {
    // The pair sits in bytes 5 and 6 of the row: which 0 reads byte 5, which 1 reads byte 6.
    return db.growthKeyRows[row][kGrowthKeyCharacter + which];
}

std::uint8_t* GalleryFlag(SContentFlags& flags, const std::uint8_t* row) {
    std::uint8_t* columns[kGalleryColumns] = {flags.galleryColumn0, flags.galleryColumn1,
                                              flags.galleryColumn2, flags.galleryColumn3};
    const std::size_t sizes[kGalleryColumns] = {
        std::size(flags.galleryColumn0), std::size(flags.galleryColumn1), std::size(flags.galleryColumn2),
        std::size(flags.galleryColumn3)};
    for (std::uint32_t column = 0; column < kGalleryColumns; ++column) {
        const std::uint8_t index = row[kGalleryFirstColumn + column];
        // Bytes 1 to 4 of 255, 255, 7, 3 select galleryColumn2[7]; the 3 is not looked at. An
        // index past the end of its column gives null and does not fall through to the next
        // column.
        if (index == kNone8) continue;
        return index < sizes[column] ? &columns[column][index] : nullptr;
    }
    return nullptr;
}

// The entry row of a character's database row; none (206) outside the table.
std::uint32_t EntryRowOf(std::int32_t character) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || character < 0 || static_cast<std::size_t>(character) >= std::size(db->characterRows))
        return kNoEntryRow;
    return db->characterRows[character].entryRow;
}

const char* NameTextOfTextRow(std::uint32_t entryRow) {
    const CParamDatabase* db = GetParamDatabase();
    const CharacterTextRow* row = db != nullptr ? db->GetCharacterTextRow(entryRow) : nullptr;
    // A missing row gives an empty string, not null, because the result becomes a string argument
    // of FormatText.
    return row != nullptr ? GetNameText(row->nameForm0) : "";
}

}  // namespace

CNoticeWindow::CNoticeWindow() {
    // The OK dialog takes either player's answer until Reset says otherwise.
    dialog.answeringPlayer = 2;
    std::fill(std::begin(queue), std::end(queue), SNotice{kKindNone, 0, 0});
}

// Has to run before a fresh Collect, which appends to the queue and does not empty it. Notices
// still waiting are dropped for good: their flags were marked when they were queued and are not
// unmarked here.
void CNoticeWindow::Reset(std::int32_t newMode, std::int32_t dialogOption) {
    std::fill(std::begin(queue), std::end(queue), SNotice{kKindNone, 0, 0});
    mode = newMode;
    count = 0;
    current = 0;
    active = 0;
    timer = 0.0f;
    dimIn = 0;
    dimOut = 0;
    subject = nullptr;
    dialog.answeringPlayer = dialogOption;
}

// Answers 0 and changes nothing when the queue is full. Callers that mark a flag must test for
// room first or look at this answer, or the content would be marked without being told.
std::int32_t CNoticeWindow::Push(std::int32_t kind, std::int32_t value, std::int32_t detail) {
    if (count >= kQueueLength) return 0;
    queue[count++] = {kind, value, detail};
    return 1;
}

// Marks without queueing. Callers either gather the answers to raise one notice for a whole group,
// or ignore them to pass a flag over quietly.
std::int32_t CNoticeWindow::NotifyIfNew(std::uint8_t& flag) {
    if (!IsNew(flag)) return 0;
    flag |= kContentGranted;
    return 1;
}

// All the refusals come before the mark, so a full queue or a kind outside 0 to kKindNone - 1
// leaves the flag new. With room already tested, the Push at the end cannot fail.
std::int32_t CNoticeWindow::AddIfNew(std::uint8_t* flag, std::int32_t kind, std::int32_t value) {
    if (flag == nullptr || !IsNew(*flag) || kind < 0 || kind >= kKindNone || count >= kQueueLength) return 0;
    *flag |= kContentGranted;
    return Push(kind, value, 0);
}

// Mode 3 collects nothing and mode 2 leaves out the suspended battle, the play modes and the
// characters. Mode 1 adds the collections and the shop, mode 0 the stages. A null subject means
// all characters; otherwise the character collectors look at that one, and at its growth partner.
// The progress record is tested here once, and the collectors use it without testing again.
std::int32_t CNoticeWindow::Collect(CCharacterProgress* newSubject) {
    subject = newSubject;
    if (GetProgressRecord() != nullptr && mode != 3) {
        if (mode != 2) {
            CollectSuspendedBattle();
            CollectPlayModes();
            CollectCharacters();
        }
        CollectGrowth();
        CollectForms();
        CollectNames();
        CollectUnlocks();
        if (mode == 1) {
            CollectCollections();
            CollectShop();
        }
        if (mode == 0) CollectStages();
    }
    active = count > 0 ? 1 : 0;
    return active;
}

void CNoticeWindow::CollectSuspendedBattle() {
    std::uint32_t& word = GetProgressRecord()->FlagWord();
    if ((word & (kBattleDiscardedBit | kBattleDiscardedLanguageBit)) == 0) return;
    const std::int32_t kind =
        (word & kBattleDiscardedBit) != 0 ? kKindBattleDiscarded : kKindBattleDiscardedLanguage;
    // Both bits are cleared together, and only once the notice is queued; with no room they stay
    // set for the next Collect. When both are set, the plain discard is the one told.
    if (Push(kind, 0, 0) != 0) word &= ~(kBattleDiscardedBit | kBattleDiscardedLanguageBit);
}

void CNoticeWindow::CollectPlayModes() {
    std::uint8_t* modes = GetProgressRecord()->contentFlags.playModes;
    for (const std::uint32_t value : kToldPlayModes) {
        // Room is tested before the mark, so a mode that finds the queue full stays new.
        if (!IsNew(modes[value]) || count >= kQueueLength) continue;
        modes[value] |= kContentGranted;
        Push(kKindPlayMode, static_cast<std::int32_t>(value), 0);
    }
}

void CNoticeWindow::CollectCharacters() {
    const CParamDatabase* db = GetParamDatabase();
    std::uint32_t row = 0;
    std::uint32_t which = 0;
    if (subject != nullptr) {
        const std::uint32_t character = subject->GetCharacter();
        // A subject with a growth key row is left to CollectGrowth, which tells its first flag as
        // growth instead.
        if (db != nullptr && db->FindGrowthRow(character, &row, &which) != 0) return;
        AddIfNew(&FirstGrowthFlag(*subject), kKindCharacter, static_cast<std::int32_t>(character));
        NotifyIfNew(SecondGrowthFlag(*subject));
        return;
    }
    if (db == nullptr) return;
    for (row = 0; row < std::size(db->growthKeyRows); ++row) {
        // Only the first character of a pair gets a character notice; the second one's first flag
        // is told by CollectGrowth. The second growth flag is marked for both without a notice.
        if (CCharacterProgress* first = CharacterRecord(GrowthKey(*db, row, 0))) {
            AddIfNew(&FirstGrowthFlag(*first), kKindCharacter, GrowthKey(*db, row, 0));
        }
        for (which = 0; which < 2; ++which) {
            if (CCharacterProgress* c = CharacterRecord(GrowthKey(*db, row, which)))
                NotifyIfNew(SecondGrowthFlag(*c));
        }
    }
}

void CNoticeWindow::CollectGrowth() {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return;
    // The growth notices of one character: its first flag when asked, the second quietly, then each reward.
    const auto collect = [this](CCharacterProgress& c, std::int32_t character, bool withFirst) {
        if (withFirst) AddIfNew(&FirstGrowthFlag(c), kKindGrowth, character);
        NotifyIfNew(SecondGrowthFlag(c));
        for (std::int32_t reward = 0;
             reward < static_cast<std::int32_t>(CCharacterProgress::kCostumeSlotCount); ++reward) {
            // Written out instead of calling AddIfNew, which queues detail 0, because the notice
            // has to carry the reward's slot.
            if (!IsNew(c.costumeFlags[reward]) || count >= kQueueLength) continue;
            c.costumeFlags[reward] |= kContentGranted;
            Push(kKindGrowth, character, reward);
        }
    };
    if (subject != nullptr) {
        const std::uint32_t character = subject->GetCharacter();
        std::uint32_t row = 0;
        std::uint32_t which = 0;
        if (db->FindGrowthRow(character, &row, &which) == 0) return;
        collect(*subject, static_cast<std::int32_t>(character), true);
        // The other half of the pair: a subject at place 0 has its partner at place 1, and the
        // reverse. Only the partner's first flag is told here, not its rewards.
        const std::uint8_t partner = GrowthKey(*db, row, 1 - which);
        if (CCharacterProgress* p = CharacterRecord(partner))
            AddIfNew(&FirstGrowthFlag(*p), kKindGrowth, partner);
        return;
    }
    for (std::uint32_t row = 0; row < std::size(db->growthKeyRows); ++row) {
        for (std::uint32_t which = 0; which < 2; ++which) {
            const std::uint8_t character = GrowthKey(*db, row, which);
            // Place 0 passes false because its first flag belongs to CollectCharacters.
            if (CCharacterProgress* c = CharacterRecord(character)) collect(*c, character, which == 1);
        }
    }
}

void CNoticeWindow::CollectForms() {
    const auto collect = [this](CCharacterProgress& c, std::int32_t character) {
        // Further forms wait until the character's first growth flag is available; until then
        // their own flags stay unmarked.
        if (!IsContentAvailable(FirstGrowthFlag(c))) return;
        for (std::int32_t detail = 0; detail < 2; ++detail) {
            // Detail 0 is modeFlags[2] and detail 1 is unlockFlags[0]. FormatNotice later uses the
            // same number to look up the name of the form.
            std::uint8_t& flag = FurtherGrowthFlag(c, detail);
            if (!IsNew(flag) || count >= kQueueLength) continue;
            flag |= kContentGranted;
            Push(kKindCharacterForm, character, detail);
        }
    };
    if (subject != nullptr) {
        collect(*subject, static_cast<std::int32_t>(subject->GetCharacter()));
        return;
    }
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return;
    for (std::uint32_t row = 0; row < std::size(db->growthKeyRows); ++row) {
        for (std::uint32_t which = 0; which < 2; ++which) {
            const std::uint8_t character = GrowthKey(*db, row, which);
            if (CCharacterProgress* c = CharacterRecord(character)) collect(*c, character);
        }
    }
}

void CNoticeWindow::CollectNames() {
    if (subject != nullptr) {
        AddIfNew(&FifthGrowthFlag(*subject), kKindCharacterName,
                 static_cast<std::int32_t>(subject->GetCharacter()));
        return;
    }
    // CharacterRecord cannot answer null in this loop: Collect has tested the progress record and
    // the index stays below kCount. CollectUnlocks relies on the same.
    for (std::uint32_t character = 0; character < CCharacterProgress::kCount; ++character)
        AddIfNew(&FifthGrowthFlag(*CharacterRecord(character)), kKindCharacterName,
                 static_cast<std::int32_t>(character));
}

void CNoticeWindow::CollectUnlocks() {
    if (subject != nullptr) {
        AddIfNew(&UnlockFlag(*subject), kKindUnlock, static_cast<std::int32_t>(subject->GetCharacter()));
        return;
    }
    for (std::uint32_t character = 0; character < CCharacterProgress::kCount; ++character)
        AddIfNew(&UnlockFlag(*CharacterRecord(character)), kKindUnlock, static_cast<std::int32_t>(character));
}

void CNoticeWindow::CollectCollections() {
    // One notice tells about all of them; without room for it none is notified, so all are told next time.
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || count >= kQueueLength) return;
    SContentFlags& flags = GetProgressRecord()->contentFlags;
    std::int32_t found = 0;
    // The |= calls NotifyIfNew for each flag even after one was found. A short-circuiting || would
    // leave the later flags new and bring the same notice again next time.
    for (std::uint32_t key = 0; key < kKeyEntries; ++key) found |= NotifyIfNew(flags.keyRewards[key][0]);
    for (std::uint32_t pair = 0; pair < kPairRows; ++pair) {
        found |= NotifyIfNew(flags.pairs[pair][0]);
        found |= NotifyIfNew(flags.pairs[pair][1]);
    }
    for (std::uint32_t i = 0; i < kTable81Rows; ++i) found |= NotifyIfNew(flags.table81[i]);
    for (const auto& row : db->galleryRows) {
        if (std::uint8_t* flag = GalleryFlag(flags, row.data())) found |= NotifyIfNew(*flag);
    }
    for (std::uint32_t i = 0; i < kTable80Rows; ++i) found |= NotifyIfNew(flags.table80[i]);
    if (found != 0) Push(kKindCollection, 0, 0);
}

void CNoticeWindow::CollectShop() {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || count >= kQueueLength) return;
    std::uint8_t* flags = GetProgressRecord()->contentFlags.unlockRows;
    // The smaller of the two counts bounds the loop, so a shorter table in the database is not
    // read past its end.
    const std::uint32_t rows =
        std::min<std::uint32_t>(kUnlockRows, static_cast<std::uint32_t>(std::size(db->unlockRows)));
    bool first = true;
    for (std::uint32_t row = 0; row < rows; ++row) {
        // Each new row is marked whether or not it leads to a notice, and at most one shop notice
        // is queued for all of them.
        if (NotifyIfNew(flags[row]) == 0) continue;
        if (first && db->unlockRows[row][0] == 0) Push(kKindShop, 0, 0);
        first = false;
    }
}

// One notice stands for all twenty entries, so the room test comes before any flag is marked.
void CNoticeWindow::CollectStages() {
    if (count >= kQueueLength) return;
    SContentFlags& flags = GetProgressRecord()->contentFlags;
    std::int32_t found = 0;
    for (std::uint32_t stage = 0; stage < kStageEntriesTold; ++stage)
        found |= NotifyIfNew(flags.stageEntries[stage][0]);
    if (found != 0) Push(kKindStages, 0, 0);
}

// Never answers null: without a pool buffer the result is an empty literal, and a kind outside the
// table gives an empty buffer. The kind picks the system text and how many names are filled into
// it.
const char* CNoticeWindow::FormatNotice(const SNotice& notice) const {
    char* out = GetTextBufferPool().Get();
    if (out == nullptr) return "";
    out[0] = '\0';
    if (notice.kind < 0 || notice.kind >= kKindNone) return out;
    std::uint32_t text = kKindTexts[notice.kind];
    if (notice.kind == kKindPlayMode) {
        // The other play modes have no text of their own.
        if (notice.value == kPlayModeWithText) {
            text = kPlayModeText;
        } else if (notice.value == kSecondPlayModeWithText) {
            text = kSecondPlayModeText;
        } else {
            return out;
        }
    }
    // Looked up for each kind, even where value is no character; that does no harm because such
    // kinds leave argCount at 0 and the names go unused.
    const std::uint32_t entryRow = EntryRowOf(notice.value);
    const char* name = GetEntryNameText(entryRow);
    STextArg args[2] = {STextArg::String(name), STextArg::String(name)};
    std::size_t argCount = 0;
    // Both arguments start as the entry name, so the kinds that name the character twice only
    // raise the count. The form and name kinds replace the second argument first.
    switch (notice.kind) {
        case kKindCharacter:
        case kKindGrowth:
            argCount = 1;
            break;
        case kKindCharacterForm: {
            const CCharacterProgress* c = CharacterRecord(static_cast<std::uint32_t>(notice.value));
            args[1] = STextArg::String(
                c != nullptr ? GetCharacterNameText(c->entryRow, static_cast<std::uint32_t>(notice.detail),
                                                    c->costumeSlot)
                             : "");
            argCount = 2;
            break;
        }
        case kKindCharacterName:
            args[1] = STextArg::String(NameTextOfTextRow(entryRow));
            argCount = 2;
            break;
        case kKindNameTwice:
        case kKindUnlock:
            argCount = 2;
            break;
        default:
            break;
    }
    FormatText(out, GetTextBufferPool().GetBufferSize(), GetSystemText(text), args, argCount);
    return out;
}

// Each call does one step: update the open dialog, open the next notice, or move the closing fade
// on. Active drops to 0 when the fade is over, and later calls then return at once.
void CNoticeWindow::ShowNext(float step) {
    if (active == 0) return;
    const float frameSeconds =
        GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f;
    // Step counts frames, so a step of 1 adds 1/60 s, or 1/30 s in the 30 frame mode. The cap of
    // 10 s has to stay at or above kDimSeconds, or the closing fade could never finish.
    timer = std::clamp(timer + step * frameSeconds, 0.0f, 10.0f);
    if (current <= count) {
        // True only on the first call after Reset, so the dimming starts once and holds across all
        // notices.
        if (dimIn == 0 && dimOut == 0) {
            timer = 0.0f;
            dimIn = 1;
        }
        if (dialog.GetState() != CSystemDialog::kStateClosed) {
            dialog.Update(step);
            return;
        }
        if (current < count) {
            const char* text = FormatNotice(queue[current]);
            dialog.LayoutOk();
            dialog.SetText(text, CSystemDialog::kWrapWidth);
            dialog.Open();
        }
        // Runs once more after the last notice has closed. With a count of 2, current goes 1 and 2
        // as the notices open, then 3 when the second has closed, and only 3 passes the test
        // against count and lets the fade out begin.
        ++current;
        return;
    }
    if (dimOut != 0) {
        // DimOut stays set after this; with the timer past kDimSeconds DimAlpha gives 0, so Draw
        // paints no backdrop.
        if (timer >= kDimSeconds) active = 0;
        return;
    }
    if (dialog.GetState() == CSystemDialog::kStateClosed) {
        if (count == 0) {
            active = 0;
        } else {
            // The timer serves both fades, so it restarts here for the fade out to begin at full
            // strength.
            timer = 0.0f;
            dimIn = 0;
            dimOut = 1;
        }
        return;
    }
    dialog.Update(step);
}

// At a quarter of kDimSeconds the factor is 0.25 while dimming in and 0.75 while dimming out. The
// clamp holds full strength while the timer runs on during the notices.
std::int32_t CNoticeWindow::DimAlpha() const {
    const float strength = std::clamp(timer / kDimSeconds, 0.0f, 1.0f);
    const float factor = dimIn != 0 ? strength : dimOut != 0 ? 1.0f - strength : 0.0f;
    return static_cast<std::int32_t>(std::trunc(factor * static_cast<float>(kDimAlpha)));
}

void CNoticeWindow::Draw() {
    const std::int32_t alpha = DimAlpha();
    if (alpha != 0) {
        // The alpha goes into the top byte over zero colour bytes: an alpha of 128 gives
        // 0x80000000.
        const std::uint32_t black = static_cast<std::uint32_t>(alpha) << 24;
        // Drawn at once and before the dialog, so that the dimming lies beneath it; skipped when
        // the screen was already dimmed this frame.
        DrawFullScreenBackdrop(&black, 1, 1);
    }
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.DrawOk();
}
