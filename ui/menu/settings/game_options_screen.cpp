/*
 * Edits six options in a working copy and writes them to the progress record only on Commit. Load
 * reads the record's bytes, turning some of them round, into saved and current; IsUnchanged
 * compares the two and Revert copies saved back. Create must succeed before the arrows are used,
 * and it also builds the list of selectable characters that listPosition indexes. Update advances
 * the arrows and the voice preview when the character row is available, then handles one of
 * confirm, cancel, a row move or a value change. The variant and the record's unlock flags decide
 * which rows exist.
 */
#include "ui/menu/settings/game_options_screen.h"

#include <algorithm>
#include <iterator>

#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/menu/settings/settings_screen_helpers.h"
#include "ui/screen_manager.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Options-block bytes of the six options (record +8, +17, +11, +19, +24, +25).
constexpr std::uint32_t kOptionBytes[CGameOptionsScreen::kOptionCount] = {0, 9, 3, 11, 16, 17};
// The play-mode flag that opens the fourth level (+94389).
constexpr std::uint32_t kLevel4PlayMode = 13;
constexpr std::uint8_t kLevelCount = 3;

constexpr std::int32_t kHelpRows = 65;
constexpr std::int32_t kHelpRestore = 66;
constexpr std::int32_t kHelpCommit = 67;
constexpr std::int32_t kTitleIcon = 19;

constexpr std::int32_t kRowLabels[CGameOptionsScreen::kMainRows] = {135, 140, 141, 142, 144, 209, 131, 132};
constexpr std::int32_t kSwitchTexts[2] = {133, 134};
constexpr std::int32_t kChoiceTexts[2] = {334, 335};
constexpr std::int32_t kAnyCharacterText = 210;

constexpr std::int32_t kRowX = 158;
constexpr std::int32_t kRowTop = 167;
constexpr std::int32_t kRowSpacing = 45;
constexpr std::int32_t kLabelPlateWidth = 380;
constexpr std::int32_t kValuePlateOffset = 224;
constexpr std::int32_t kValuePlateWidth = 584;
constexpr std::int32_t kLevelX = 562;
constexpr std::int32_t kLevelWidth = 552;
constexpr std::int32_t kSwitchX = 682;
constexpr std::int32_t kSwitchSpacing = 204;
constexpr std::int32_t kNameX = 748;
// The text line of the sixth row: 167 + 45 * 5 + 10 = 402. A fixed value works because the
// character row is available only in variant 0, where no row above it is left out.
constexpr std::int32_t kNameY = 402;
constexpr std::int32_t kArrowX = 682;
constexpr std::int32_t kArrowWidth = 248;
constexpr std::int32_t kArrowSize = 32;

void DrawLabel(std::int32_t x, std::int32_t y, const char* text, std::int32_t selected, std::int32_t layer) {
    CTextDrawParams* params = GetRowTextParams(selected);
    params->layer = layer;
    DrawText(x, y, text, params);
}

// Either of the two low bits counts as set: 1, 2 and 3 pass, 4 does not.
bool AnyFlag(std::uint8_t flag) {
    return (flag & 0x3u) != 0;
}

// Looks at every voice channel, not just the preview's, so any other voice still playing holds the
// preview back.
bool AllVoicesIdle() {
    const CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c) {
        const std::int32_t state = voices.GetChannel(c).playState;
        if (state != CVoiceStreamPlayer::kPlayIdle && state != CVoiceStreamPlayer::kPlayFinished) return false;
    }
    return true;
}

}  // namespace

CGameOptionsScreen::~CGameOptionsScreen() {
    Destroy();
}

// A failed arrows.Create leaves created false, so the call can be repeated; once created, further
// calls return 1 and do nothing. Load comes before BuildCharacterList, which places listPosition
// by saved[5].
std::int32_t CGameOptionsScreen::Create() {
    if (created) return 1;
    if (arrows.Create() == 0) return 0;
    arrows.x = kArrowX;
    arrows.y = kNameY;
    arrows.spacing = kArrowWidth - kArrowSize;
    Load();
    BuildCharacterList();
    created = true;
    return 1;
}

void CGameOptionsScreen::Destroy() {
    if (!created) return;
    arrows.Destroy();
    created = false;
}

void CGameOptionsScreen::Load() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    level4Available = AnyFlag(record->contentFlags.playModes[kLevel4PlayMode]) ? 1 : 0;
    characterRowAvailable = variant == 0 && AnyFlag(record->contentFlags.singleUnlocks[0]) ? 1 : 0;
    const std::uint8_t* options = record->options;
    // Bytes past their choices read as the defaults.
    const std::uint8_t level = options[kOptionBytes[0]];
    // With the fourth level closed, 3 is past the choices and becomes the default; with it open, 3
    // < 3 + 1 holds and it is kept.
    saved[0] = level < kLevelCount + level4Available ? level : defaults[0];
    // These three bytes are stored the other way round: a stored 0 is choice 1 and anything else
    // is choice 0. Commit turns them back, so the two must change together.
    saved[1] = options[kOptionBytes[1]] == 0 ? 1 : 0;
    saved[2] = options[kOptionBytes[2]] == 0 ? 1 : 0;
    saved[3] = options[kOptionBytes[3]] == 0 ? 1 : 0;
    saved[4] = options[kOptionBytes[4]] != 0 ? 1 : 0;
    const std::uint8_t character = options[kOptionBytes[5]];
    saved[5] = character <= kAnyCharacter ? character : defaults[5];
    std::copy(std::begin(saved), std::end(saved), current);
}

// The any-character entry goes in first, so the list is never empty and PositionOf's fallback of 0
// lands on it. If only characters 2 and 5 are unlocked, the list is any, 2, 5, and a saved 5 gives
// position 2.
void CGameOptionsScreen::BuildCharacterList() {
    characterCount = 0;
    characterList[characterCount++] = kAnyCharacter;
    if (const CProgressRecord* record = GetProgressRecord(); record != nullptr) {
        for (std::int32_t k = 0; k < kCharacters; ++k) {
            if (IsCharacterChoiceUnlocked(*record, k)) characterList[characterCount++] = k;
        }
    }
    listPosition = PositionOf(saved[5]);
}

std::int32_t CGameOptionsScreen::PositionOf(std::int32_t choice) const {
    for (std::int32_t i = 0; i < characterCount; ++i) {
        if (characterList[i] == choice) return i;
    }
    return 0;
}

// Variant 0 alone has rows 1 to 4, and the character row also needs its unlock flag; the remaining
// rows show in every variant. MoveRow and Draw both ask here, so the cursor moves only to rows
// that are drawn.
bool CGameOptionsScreen::IsRowShown(std::int32_t mainRow) const {
    if (mainRow >= 1 && mainRow <= 4) return variant == 0;
    if (mainRow == kCharacterRow) return characterRowAvailable != 0;
    return mainRow >= 0 && mainRow < kMainRows;
}

std::int32_t CGameOptionsScreen::ChoiceCount(std::int32_t option) const {
    return option == 0 ? kLevelCount + level4Available : 2;
}

std::int32_t CGameOptionsScreen::PanelHeight() const {
    if (variant == 1) return 186;
    return characterRowAvailable != 0 ? 403 : 358;
}

void CGameOptionsScreen::OnEnterSetup(const std::int32_t* /*words*/) {
    player = 0;
    row = 0;
    ShowSettingsHelp(kHelpRows);
    if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = kTitleIcon;
    }
    // Load overwrites current as well, so edits left from an earlier visit are dropped.
    Load();
    listPosition = PositionOf(saved[5]);
}

void CGameOptionsScreen::MoveRow() {
    // Up and down step over the rows this variant leaves out.
    const std::uint32_t pressed = GetPadState(0).pressed | GetPadState(0).repeat;
    std::int32_t direction = 0;
    if ((pressed & kPadLU) != 0) direction = -1;
    if ((pressed & kPadLD) != 0) direction = 1;
    if (direction == 0) return;
    std::int32_t next = row;
    for (std::int32_t i = 0; i < kMainRows; ++i) {
        // Adding kMainRows keeps the remainder from going negative: up from row 0 gives (0 - 1 +
        // 8) % 8 = 7. In variant 1, down from row 0 passes 1 to 5 and stops at 6.
        next = (next + direction + kMainRows) % kMainRows;
        if (IsRowShown(next)) break;
    }
    if (next != row) {
        row = next;
        PlaySettingsSound(kSoundMove);
    }
}

std::int32_t CGameOptionsScreen::Update(float step) {
    ShowSettingsHelp(row <= kCharacterRow ? kHelpRows : row == kRestoreRow ? kHelpRestore : kHelpCommit);
    if (characterRowAvailable != 0) {
        if (created) {
            arrows.lowerLimit = 0;
            arrows.upperLimit = characterCount - 1;
            arrows.value = listPosition;
            arrows.Update(step);
        }
        StepPreview();
    }
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        if (row == kCharacterRow && characterRowAvailable != 0) {
            StartPreview();
        } else if (row == kRestoreRow) {
            PlaySettingsSound(kSoundConfirm);
            ResetToDefaults();
        } else if (row == kCommitRow) {
            CommitAndLeave();
        }
        return 0;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        if (IsUnchanged()) {
            if (CScreenManager* manager = GetScreenManager(); manager != nullptr)
                manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        } else {
            AskDiscard();
        }
        PlaySettingsSound(kSoundBack);
        CSoundSystem::GetVoiceStreamPlayer().StopAll();
        // Clearing the step matters: once the voices fall silent, StepPreview would otherwise take
        // that as its cue and start the second voice.
        previewStep = 0;
        return 0;
    }
    const std::int32_t before = row;
    MoveRow();
    // A frame that changes the row ends here, so left or right pressed with it cannot change a
    // value in the new row.
    if (row != before) return 0;
    if (row < kCharacterRow) {
        std::int32_t value = current[row];
        ClampCursorByPad(&value, 0, ChoiceCount(row) - 1, 0, kPadLL, kPadLR, 1, 0, 1);
        if (value != current[row]) {
            current[row] = static_cast<std::uint8_t>(value);
            PlaySettingsSound(kSoundMove);
        }
    } else if (row == kCharacterRow && characterCount > 0) {
        const std::int32_t was = listPosition;
        ClampCursorByPad(&listPosition, 0, characterCount - 1, 0, kPadLL, kPadLR, 1, 1, 1);
        if (listPosition != was) {
            PlaySettingsSound(kSoundMove);
            current[5] = static_cast<std::uint8_t>(characterList[listPosition]);
        }
    }
    return 0;
}

// While a voice plays, confirming the character previewed last does nothing; another character
// cuts the voices off and starts its own. Step 1 is set even when there is no first voice, so
// StepPreview still goes on to the second.
void CGameOptionsScreen::StartPreview() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || listPosition < 0 || listPosition >= characterCount) return;
    const std::int32_t character = characterList[listPosition];
    std::int32_t first = -1;
    std::int32_t second = -1;
    GetCharacterPreviewVoices(*record, character, &first, &second);
    CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    std::int32_t channel = 0;
    if (voices.IsPlaying(&channel)) {
        if (character == lastPreviewed) return;
        voices.StopAll();
    }
    previewCharacter = character;
    previewVoices[0] = first;
    previewVoices[1] = second;
    if (first >= 0) voices.ReserveChannel(first, -1);
    previewStep = 1;
    lastPreviewed = character;
}

// Moves on only when all channels are idle or finished: step 1 starts the second voice, if there
// is one, and step 2 waits it out before returning to 0.
void CGameOptionsScreen::StepPreview() {
    if (previewStep == 0 || !AllVoicesIdle()) return;
    if (previewStep == 1) {
        if (previewVoices[1] >= 0) CSoundSystem::GetVoiceStreamPlayer().ReserveChannel(previewVoices[1], -1);
        previewStep = 2;
    } else {
        previewStep = 0;
    }
}

// Touches the working copy only; the record keeps its bytes until Commit.
void CGameOptionsScreen::ResetToDefaults() {
    std::copy(std::begin(defaults), std::end(defaults), current);
    listPosition = PositionOf(current[5]);
}

void CGameOptionsScreen::Revert() {
    std::copy(std::begin(saved), std::end(saved), current);
    listPosition = PositionOf(current[5]);
}

bool CGameOptionsScreen::IsUnchanged() const {
    return std::equal(std::begin(current), std::end(current), std::begin(saved));
}

void CGameOptionsScreen::Commit() {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    std::uint8_t* options = record->options;
    options[kOptionBytes[0]] = current[0];
    options[kOptionBytes[1]] = current[1] == 0 ? 1 : 0;
    options[kOptionBytes[2]] = current[2] == 0 ? 1 : 0;
    options[kOptionBytes[3]] = current[3] == 0 ? 1 : 0;
    options[kOptionBytes[4]] = current[4] != 0 ? 1 : 0;
    // An unavailable character row leaves its stored byte alone, so nothing is overwritten that
    // the player could not see.
    if (characterRowAvailable != 0 && current[5] <= kAnyCharacter) options[kOptionBytes[5]] = current[5];
    ApplySoundOptions(options);
}

void CGameOptionsScreen::Draw(std::int32_t layer) {
    DrawPanel(131, 150, 1016, PanelHeight(), &kWhite, layer, 0);
    std::int32_t slot = 0;
    for (std::int32_t r = 0; r < kMainRows; ++r) {
        if (!IsRowShown(r)) continue;
        // Slots count shown rows only, so the rows close up: in variant 1 the restore row is slot
        // 1, at 167 + 45 = 212.
        const std::int32_t y = kRowTop + kRowSpacing * slot;
        ++slot;
        DrawLabelPlate(kRowX, y, kLabelPlateWidth, &kWhite, layer);
        if (r <= kCharacterRow) DrawStretchedPlate(kRowX + kValuePlateOffset, y, kValuePlateWidth, &kWhite, layer);
        DrawLabel(kRowX + 20, y + 10, GetSystemText(static_cast<std::uint32_t>(kRowLabels[r])), r == row ? 1 : 0,
                  layer);
        if (r == 0) {
            const std::int32_t count = ChoiceCount(0);
            // The levels share 552 px: three of them are 184 apart, four are 138 apart.
            const std::int32_t gap = kLevelWidth / count;
            for (std::int32_t c = 0; c < count; ++c)
                DrawLabel(kLevelX + gap * c, y + 10, GetLevelLabelText(static_cast<std::uint32_t>(c)),
                          current[0] == c ? 1 : 0, layer);
        } else if (r < kCharacterRow) {
            const std::int32_t* texts = r == 4 ? kChoiceTexts : kSwitchTexts;
            for (std::int32_t c = 0; c < 2; ++c)
                DrawLabel(kSwitchX + kSwitchSpacing * c, y + 10, GetSystemText(static_cast<std::uint32_t>(texts[c])),
                          current[r] == c ? 1 : 0, layer);
        }
    }
    if (characterRowAvailable != 0) {
        const CProgressRecord* record = GetProgressRecord();
        const std::int32_t choice = current[5];
        // The first test also guards the characters lookup, since kAnyCharacter and above name no
        // single character.
        const char* name = choice >= kAnyCharacter || record == nullptr
                               ? GetSystemText(kAnyCharacterText)
                               : GetCharacterNameText(record->characters[choice].entryRow, 0, 0);
        DrawLabel(kNameX, kNameY, name, row == kCharacterRow ? 1 : 0, layer);
        if (created) arrows.Draw(layer);
    }
}
