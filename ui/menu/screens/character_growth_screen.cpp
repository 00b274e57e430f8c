/*
 * Lets a player raise a character's growth pages point by point with held materials. Each frame
 * Update runs one of two modes: choosing moves over the pages and copies the selected slot into
 * the raise window, and spending picks a material there and flies it to the slot. When the flight
 * ends, the point goes into the shared progress record, the record is recalculated, and the pages
 * are reloaded from it. The pages and the raise window hold display copies, so a change to the
 * record has to be followed by SetProgress.
 */
#include "ui/menu/screens/character_growth_screen.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/pad_state.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/texture_set.h"
#include "draw2d/sprite_drawing.h"
#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "online/online_session.h"
#include "ui/menu/online_time_limit.h"
#include "ui/menu/screens/material_icons.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSoundRefuse = 5;
constexpr std::int32_t kSoundSpent = 44;
constexpr std::int32_t kSoundBurst = 48;
constexpr std::int32_t kTitleIcon = 3;
constexpr std::int32_t kHelpChoose = 29;
constexpr std::int32_t kHelpOneMaterial = 30;
constexpr std::int32_t kHelpMaterials = 31;
constexpr std::uint32_t kItemTypeByte = 2;
// Record flag byte 122: the character is available (bit 0 or 1).
constexpr std::uint8_t kAvailableBits = 0x3;
constexpr std::uint8_t kFlagObtained = 0x1;
constexpr std::uint8_t kFlagNew = 0x4;
constexpr std::uint8_t kFlagGranted = 0x8;
// Columns of a growth key row that hold its two characters; SwitchCharacter walks them as one long
// ring.
constexpr std::uint32_t kGrowthKeyCharacters[2] = {5, 6};
constexpr std::uint8_t kNoCharacter = 255;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGrey = 0xFF808080u;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

// The slot's material list: the 24 entries of its item group, up to the first empty one.
const std::int16_t* MaterialList(std::int32_t slot, std::int32_t* count) {
    *count = 0;
    const CParamDatabase* db = GetParamDatabase();
    // Without a database or with a slot outside the table the result is null and the count 0. A
    // slot whose first entry is negative gives a non-null list with count 0, so callers go by the
    // count before they index.
    if (db == nullptr || slot < 0 || static_cast<std::uint32_t>(slot) >= std::size(db->file12854Table2)) return nullptr;
    const std::int16_t* list = db->file12854Table2[slot];
    while (*count < CSlotRaiseWindow::kListLength && list[*count] >= 0) ++*count;
    return list;
}

// A non-zero type byte marks an item that ApplyMaterial does not use up: its held count stays the
// same after a point is raised with it.
bool IsSpecialItem(std::uint32_t item) {
    const CParamDatabase* db = GetParamDatabase();
    return db != nullptr && item < std::size(db->file12854Table1) && db->file12854Table1[item][kItemTypeByte] != 0;
}

// Replaces the top byte of the colour and keeps the lower three. The clamp keeps the product
// within one byte: alpha 0.66 gives 168, so white becomes 0xA8FFFFFF, and an alpha of 1.5 counts
// as 1.
std::uint32_t AlphaColour(std::uint32_t colour, float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    return (colour & 0x00FFFFFFu) | (a << 24);
}

}  // namespace

// ---- CSlotRaiseWindow ----

std::int32_t CSlotRaiseWindow::OnCreate() {
    visible = 0;
    slotId = -1;
    materialChoice = 0;
    // Both timers count up and rest at their end values, so a new window starts with no flight and
    // no burst.
    flyTimer = kFlyFrames;
    burstTimer = kBurstFrames;
    return 1;
}

// Takes a copy of the slot's numbers and puts the window back to its first material with both
// animations at rest. The choosing mode calls it each frame while a page is selected, so the
// spending mode opens on material 0. It is not called while spending, which is why ApplyMaterial
// counts the points up here itself.
void CSlotRaiseWindow::Show(std::int32_t character, std::int32_t pageKind, std::int32_t slot, std::int32_t slotPoints,
                            std::int32_t slotMaximum) {
    characterIndex = character;
    page = pageKind;
    slotId = slot;
    points = slotPoints;
    maximum = slotMaximum;
    materialChoice = 0;
    flyTimer = kFlyFrames;
    burstTimer = kBurstFrames;
}

std::int32_t CSlotRaiseWindow::GetMaterialCount() const {
    std::int32_t count = 0;
    MaterialList(slotId, &count);
    return count;
}

std::uint32_t CSlotRaiseWindow::GetChosenMaterial() const {
    std::int32_t count = 0;
    const std::int16_t* list = MaterialList(slotId, &count);
    // The choice is checked against the current slot's list, so an empty list or a stale index
    // gives kNoMaterial instead of a read past the used entries.
    if (list == nullptr || materialChoice < 0 || materialChoice >= count) return kNoMaterial;
    return static_cast<std::uint32_t>(list[materialChoice]);
}

std::int32_t CSlotRaiseWindow::OnUpdate(float step) {
    const std::int32_t count = GetMaterialCount();
    const std::uint32_t repeat = GetPadState(player).repeat;
    // The choice is frozen during a flight, so the material that lands is the one that was
    // confirmed. A count above 1 also keeps the modulo below from dividing by zero.
    if (count > 1 && !IsFlying() && (repeat & (kPadLU | kPadLD)) != 0) {
        // Adding count - 1 steps back without going negative: with 3 materials, up from 0 gives 2
        // and down from 2 gives 0. Up wins when both bits are set.
        materialChoice = (materialChoice + ((repeat & kPadLU) != 0 ? count - 1 : 1)) % count;
        Play(kSoundMove);
    }
    if (IsFlying()) {
        flyTimer = std::min(flyTimer + step, kFlyFrames);
        // Reached once per flight, on the frame the timer hits its end. UpdateSpend sees the same
        // change right after this update and books the point, so the burst and the new value
        // appear together.
        if (!IsFlying()) {
            burstTimer = 0.0f;
            Play(kSoundBurst);
        }
    }
    burstTimer = std::min(burstTimer + step, kBurstFrames);
    return 0;
}

void CSlotRaiseWindow::OnDraw(std::int32_t layer) {
    const std::int32_t count = GetMaterialCount();
    const bool several = count > 1;
    const std::int32_t wx = GetScreenX();
    const std::int32_t wy = GetScreenY();
    // With several materials the window is 74 taller, and the footer moves down by the same 74.
    // The extra height makes room for the previous and next icons.
    DrawPanel(wx, wy, 554, several ? 392 : 318, nullptr, layer, 0);
    DrawStyledPanel(wx + 9, wy + 37, 296, 150, nullptr, layer, 0, 0);
    const bool full = points >= maximum;
    // The slot icon shrinks from 2.5 times its size to normal over the burst: halfway through, 2.5
    // - 0.75 gives 1.75.
    const float burst = burstTimer < kBurstFrames ? 2.5f - 1.5f * burstTimer / kBurstFrames : 1.0f;
    DrawSlotWithPoints(slotId, points, maximum, wx + 110, wy + 49, burst, kWhite, layer, full ? 1 : 0);
    DrawStyledPanel(wx + 393, wy + 37, 152, several ? 296 : 150, nullptr, layer, 0, 0);
    const std::uint32_t material = GetChosenMaterial();
    if (material != kNoMaterial) {
        const CProgressRecord* record = GetProgressRecord();
        const bool owned = record != nullptr && material < CCharacterProgress::kItemCount &&
                           record->collections.items[material].held != 0;
        const std::int32_t iconX = wx + 421;
        const std::int32_t iconY = wy + (several ? 137 : 49);
        // The material flies to the slot.
        const float t = IsFlying() ? flyTimer / kFlyFrames : 0.0f;
        // Moves in a straight line from the icon's place at t = 0 to the slot icon's corner at t =
        // 1. With one material both heights are 49, so it flies level; with several it climbs from
        // 137 to 49. At rest t is 0, so the icon is back in its own place.
        const auto flyX = static_cast<std::int32_t>(static_cast<float>(iconX) + (wx + 110 - iconX) * t);
        const auto flyY = static_cast<std::int32_t>(static_cast<float>(iconY) + (wy + 49 - iconY) * t);
        DrawMaterialIcon(static_cast<std::int32_t>(material), flyX, flyY, 1.0f, owned ? kWhite : kGrey, layer, 0);
        if (several) {
            std::int32_t listCount = 0;
            const std::int16_t* list = MaterialList(slotId, &listCount);
            // A valid material above means the list is non-null and not empty, so these indices
            // stay within it. With exactly two materials the previous and next icons show the same
            // item.
            const std::int32_t previous = list[(materialChoice + listCount - 1) % listCount];
            const std::int32_t next = list[(materialChoice + 1) % listCount];
            DrawMaterialIcon(previous, wx + 433, wy + 45, 0.75f, 0xFFC0C0C0u, layer, 0);
            DrawMaterialIcon(next, wx + 433, wy + 253, 0.75f, 0xFFC0C0C0u, layer, 0);
        }
    }
    const std::int32_t footer = several ? 74 : 0;
    DrawStyledPanel(wx + 9, wy + 253 + footer, 536, 56, nullptr, layer, 0, 0);
    // The panels and icons are drawn in both modes; the prompt and the pulsing frame appear only
    // while spending, when the screen sets visible.
    if (visible != 0) {
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.colorIndex = 15;
        params.applyMask = CTextStyle::kApplyColorIndex;
        params.maxWidth = 511;
        params.layer = layer;
        DrawText(wx + 25, wy + 269 + footer, GetSystemText(360), &params);
        const std::uint32_t frame = AlphaColour(kWhite, 0.66f * static_cast<float>(GetPulseAlpha()) / 255.0f);
        const CTextureSet& atlas = GetUiAtlas();
        if (atlas.texture != nullptr) {
            const STextureSetEntry e = atlas.GetEntry(56);
            for (int pass = 0; pass < 2; ++pass)
                DrawSpriteInRect(atlas.texture, {wx + 322, wy + 82, 60, 84}, {e.x, e.y, e.width, e.height}, &frame,
                                 layer, 0, 1);
        }
    }
}

// ---- CCharacterGrowthScreen ----

CCharacterGrowthScreen::~CCharacterGrowthScreen() {
    Destroy();
}

std::int32_t CCharacterGrowthScreen::Create() {
    // A repeated call keeps the existing windows and reports success.
    if (created) return 1;
    pages.x = 106;
    pages.y = 150;
    raiseWindow.x = 650;
    raiseWindow.y = 150;
    if (pages.Create() == 0 || raiseWindow.Create() == 0 || switchArrows.Create() == 0 || pageArrows.Create() == 0)
        return 0;
    switchArrows.x = 102;
    switchArrows.y = 157;
    switchArrows.spacing = 492;
    switchArrows.directionMask = 12;
    pageArrows.x = 128;
    pageArrows.y = 153;
    pageArrows.spacing = 420;
    pageArrows.directionMask = 0xC00;
    pageArrows.orientation = 1;
    textWindow.Reset(3, player);
    created = true;
    return 1;
}

void CCharacterGrowthScreen::Destroy() {
    if (!created) return;
    created = false;
    pages.Destroy();
    raiseWindow.Destroy();
    switchArrows.Destroy();
    pageArrows.Destroy();
}

// Points straight into the shared progress record, so writes through it change the player's
// progress at once. Null when there is no record or the index is out of range; callers test for
// it.
CCharacterProgress* CCharacterGrowthScreen::Character() const {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || characterIndex < 0 || characterIndex >= static_cast<std::int32_t>(CCharacterProgress::kCount))
        return nullptr;
    return &record->characters[characterIndex];
}

void CCharacterGrowthScreen::ShowCharacter() {
    if (const CCharacterProgress* character = Character()) pages.SetProgress(*character);
    pages.SetLayoutType(0);
    pages.SelectFirstPage();
}

void CCharacterGrowthScreen::OnEnter(const std::int32_t* words) {
    CMenuScreen::OnEnter(words);
    if (words != nullptr) {
        // With null words the character and player of the last visit stay. words[3] is tested
        // last, so a 0 or 1 there overrides words[2]: words[2] = 1, words[4] = 1 and words[3] = -1
        // give player 1, but words[3] = 0 gives player 0.
        characterIndex = words[0];
        if (words[4] != 0 && (words[2] == 0 || words[2] == 1)) player = words[2];
        if (words[3] == 0 || words[3] == 1) player = words[3];
    }
    // The screen object outlives a visit, so a mode, flight or tier flash left from the last one
    // is cleared before the pages are filled.
    mode = kChoose;
    busy = 0;
    flashPage = kNoPage;
    pulseAfterFlash = 0;
    // In the pre-battle state the character is fixed: this one flag turns off the L1/R1 switch,
    // the name plate and the switch arrows, and goes to the pages as their header offset.
    canSwitch = GetSceneStateManager().currentId != kPreBattleState ? 1 : 0;
    pages.headerOffset = canSwitch;
    pages.player = static_cast<std::uint8_t>(player);
    raiseWindow.player = static_cast<std::uint8_t>(player);
    raiseWindow.visible = 0;
    ShowCharacter();
    // The first visit after an item was ever obtained shows the growth hint once, never online.
    CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && !IsContentAvailable(record->contentFlags.entryTable[kHintEntry]) && !IsOnlinePlay()) {
        const auto& items = record->collections.items;
        if (std::any_of(std::begin(items), std::end(items), [](const SCollectionItem& item) { return item.obtained != 0; })) {
            std::fill(std::begin(PortraitPopupState), std::end(PortraitPopupState), std::uint8_t{0});
            OpenCharacterPortraitPopup(kHintEntry);
            PortraitPopupState[0] = 1;
            MarkEntryObtained(*record, kHintEntry);
        }
    }
    if (CScreenTitleBar* bar = GetScreenTitleBar()) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = kTitleIcon;
    }
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kHelpChoose);
}

bool CCharacterGrowthScreen::IsOwned(std::uint32_t material) const {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && material < CCharacterProgress::kItemCount && record->collections.items[material].held != 0;
}

// True as soon as one listed material is held. UpdateChoose asks this before it opens the spending
// mode, though the material first shown there may still be one the player lacks; confirming that
// one is refused.
bool CCharacterGrowthScreen::SlotHasOwnedMaterial(std::uint32_t slot) const {
    std::int32_t count = 0;
    const std::int16_t* list = MaterialList(static_cast<std::int32_t>(slot), &count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (IsOwned(static_cast<std::uint32_t>(list[i]))) return true;
    }
    return false;
}

// Adds one point to the place the page kind names, then brings everything derived from it up to
// date. The steps are ordered: the point first, then Recalculate, then the linked character's sync
// from the recalculated one, and last the display copies. An unknown kind returns before a
// material is taken.
void CCharacterGrowthScreen::ApplyMaterial(std::int32_t pageKind, std::int32_t tier, std::int32_t slot,
                                           std::uint32_t material) {
    CCharacterProgress* character = Character();
    CProgressRecord* record = GetProgressRecord();
    if (character == nullptr || record == nullptr) return;
    // A page without a slot cursor or tiers passes -1; it counts as index 0 here, since the
    // unsigned cast would otherwise make it huge.
    const auto s = static_cast<std::uint32_t>(std::max(slot, 0));
    const auto t = static_cast<std::uint32_t>(std::max(tier, 0));
    switch (pageKind) {
        case 0:
            character->AddTrack0Points(t, s, 1);
            break;
        case 1:
            character->AddTrack1Points(t, s, 1);
            break;
        case 2:
            character->AddTrack2Points(t, s, 1);
            break;
        case 3:
            character->AddTrack3Points(t, s, 1);
            break;
        case 4:
            character->AddTrack4Points(t, s, 1);
            break;
        case CGrowthPage::kExtraKind:
            character->AddExtraPoints(1);
            break;
        case CGrowthPage::kSlotKind:
            character->AddSlotPoints(s, 1);
            break;
        case CGrowthPage::kFirstSpecialKind:
        case CGrowthPage::kFirstSpecialKind + 1:
            if (std::uint8_t* flag = character->GetGrowthRewardFlag(static_cast<std::uint32_t>(pageKind - CGrowthPage::kFirstSpecialKind), nullptr)) {
                // The new mark is set only when bits 0 and 1 are both clear, so raising an already
                // obtained reward does not mark it new again. From 0x08 the granted bit goes, the
                // new bit comes and obtained is added, giving 0x05; from 0x02 the result is just
                // 0x03.
                if ((*flag & (kFlagObtained | 0x2)) == 0) *flag = static_cast<std::uint8_t>((*flag & ~kFlagGranted) | kFlagNew);
                *flag |= kFlagObtained;
            }
            break;
        default:
            return;
    }
    character->Recalculate(0);
    // The linked character grows with it.
    const CParamDatabase* db = GetParamDatabase();
    const std::uint32_t own = character->GetCharacter();
    if (db != nullptr && own < CCharacterProgress::kCount) {
        const std::uint32_t linked = db->characterRows[own].baseCharacter;
        // The range test skips a character without a valid link, and the address test skips one
        // linked to itself.
        if (linked < CCharacterProgress::kCount && &record->characters[linked] != character)
            record->characters[linked].SyncLinked(character);
    }
    if (material < CCharacterProgress::kItemCount && !IsSpecialItem(material)) {
        std::uint8_t& held = record->collections.items[material].held;
        // The zero test keeps the unsigned count from wrapping round to its maximum.
        if (held != 0) --held;
    }
    // UpdateSpend reads this count right after the call to tell whether the slot is now full, so
    // it has to follow the record here.
    raiseWindow.points = std::min(raiseWindow.maximum, raiseWindow.points + 1);
    pages.SetProgress(*character);
}

// Steps round the ring in the given direction to the next available character and shows it.
// Returns false when the data is absent or nobody else is found; the caller then stays silent.
bool CCharacterGrowthScreen::SwitchCharacter(std::int32_t direction) {
    const CParamDatabase* db = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (db == nullptr || record == nullptr) return false;
    // The growth key order: each key row's two characters in turn.
    const auto kRows = static_cast<std::int32_t>(std::size(db->growthKeyRows));
    const std::int32_t kPlaces = kRows * 2;
    const auto characterAt = [db](std::int32_t place) {
        // Place 7 is row 3, second character: 7 / 2 = 3 and 7 % 2 = 1, which picks column 6.
        return db->growthKeyRows[place / 2][kGrowthKeyCharacters[place % 2]];
    };
    std::int32_t current = -1;
    for (std::int32_t place = 0; place < kPlaces && current < 0; ++place) {
        if (characterAt(place) == characterIndex) current = place;
    }
    // A character that is not in the growth key rows searches on from the first place.
    if (current < 0) current = 0;
    for (std::int32_t n = 1; n < kPlaces; ++n) {
        // C++ keeps the sign of a negative remainder, so the size is added before the second
        // modulo: with 20 places, stepping back from 0 gives -1, then 19. The loop stops one short
        // of a full turn and so does not visit the starting place again.
        const std::int32_t place = ((current + direction * n) % kPlaces + kPlaces) % kPlaces;
        const std::uint8_t character = characterAt(place);
        // Empty places are passed over before the index is used on the record.
        if (character == kNoCharacter || character >= CCharacterProgress::kCount) continue;
        if ((record->characters[character].modeFlags[1] & kAvailableBits) == 0) continue;
        if (character == characterIndex) return false;
        characterIndex = character;
        ShowCharacter();
        return true;
    }
    return false;
}

// Called through the screen manager's callback when the question is answered. The dialog closes on
// either answer; only button 0 goes on to spend, and the pages are reloaded only if something was
// spent.
void CCharacterGrowthScreen::AnswerSpendAll(std::int32_t button) {
    if (CScreenManager* manager = GetScreenManager()) manager->dialog.Close();
    if (button != 0) return;
    CCharacterProgress* character = Character();
    if (character != nullptr && character->SpendHeldItems() != 0) {
        Play(kSoundSpent);
        pages.SetProgress(*character);
    } else {
        Play(kSoundRefuse);
    }
}

// Moves over the pages and reads the commands in a fixed order, so one frame acts on one button:
// confirm, then spend-all, then cancel, then the character switch. While a tier flash, a pulse or
// a scroll runs, the pages still update but no button is read.
void CCharacterGrowthScreen::UpdateChoose(float step) {
    pages.SetPageStyle(CGrowthPage::kStyleRaise);
    std::int32_t flashing = -1;
    const bool flash = pages.IsTierFlashRunning(&flashing);
    // The pulse is requested during the flash, so when the flash ends the pulse test below can go
    // on holding the input until that has finished too.
    if (flash && pulseAfterFlash != 0 && flashPage != kNoPage) pages.StartPulse(flashPage);
    if (!flash) pulseAfterFlash = 0;
    const bool blocked = flash || pages.IsPulseRunning(nullptr) || pages.scrolling != 0;
    // The lock lasts for this one Update and is lifted right after it, so it cannot carry over
    // into a later frame.
    if (blocked) pages.flags |= CMenuWindow::kFlagLocked;
    pages.Update(step);
    pages.flags &= ~CMenuWindow::kFlagLocked;
    if (pages.selectedPage >= 0) {
        // After a tier-up no page is selected, so the raise window keeps the last slot's numbers
        // until the flash is over.
        raiseWindow.Show(characterIndex, pages.selectedPage, static_cast<std::int32_t>(pages.GetSelectedSlotId()),
                         static_cast<std::int32_t>(pages.GetSelectedSlotPoints()),
                         static_cast<std::int32_t>(pages.GetSelectedSlotMax()));
    }
    if (blocked) return;
    // Gives the selection back to the page that flashed; UpdateSpend had cleared it when the tier
    // changed.
    if (pages.selectedPage < 0) pages.SelectPage(flashPage);
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kHelpChoose);
    const CPadState& pad = GetPadState(player);
    CScreenManager* manager = GetScreenManager();
    if ((pad.pressed & ConfirmButtonBit()) != 0) {
        const std::uint32_t slot = pages.GetSelectedSlotId();
        if (slot == CCharacterProgress::kNoGroup) return;
        // Both conditions hold on entry to spending: the slot has room and at least one of its
        // materials is held.
        if (pages.GetSelectedSlotPoints() < pages.GetSelectedSlotMax() && SlotHasOwnedMaterial(slot)) {
            mode = kSpend;
            raiseWindow.visible = 1;
            Play(kSoundConfirm);
        } else {
            Play(kSoundRefuse);
        }
        return;
    }
    if ((pad.pressed & kPadRL) != 0) {
        const CCharacterProgress* character = Character();
        if (character != nullptr && character->CanSpendHeldItems() != 0 && manager != nullptr) {
            CYesNoDialog& dialog = manager->dialog;
            // The dialog belongs to the screen manager and is shared, so it is closed and laid out
            // afresh before this question goes in.
            dialog.Close();
            dialog.LayoutYesNo(1, 0);
            dialog.answeringPlayer = player;
            dialog.SetText(GetDialogText(kAskText), CSystemDialog::kWrapWidth);
            dialog.Open();
            manager->callback = [](CHubScreen* screen, std::int32_t button) {
                // The callback receives the base screen type; the cast makes an answer that
                // reaches another kind of screen do nothing.
                if (auto* growth = dynamic_cast<CCharacterGrowthScreen*>(screen)) growth->AnswerSpendAll(button);
            };
            Play(kSoundConfirm);
        } else {
            Play(kSoundRefuse);
        }
        return;
    }
    if ((pad.pressed & CancelButtonBit()) != 0) {
        Play(kSoundBack);
        if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
        return;
    }
    if (canSwitch != 0 && (pad.pressed & (kPadL1 | kPadR1)) != 0) {
        if (SwitchCharacter((pad.pressed & kPadL1) != 0 ? -1 : 1)) Play(kSoundMove);
    }
}

// Spending takes two stages, told apart by busy. A confirm starts the flight and sets busy; later
// frames wait for the landing, and the landing frame applies the point. Cancel is read only while
// busy is 0, so a flight cannot be called off.
void CCharacterGrowthScreen::UpdateSpend(float step) {
    pages.SetPageStyle(CGrowthPage::kStylePick);
    pages.flags |= CMenuWindow::kFlagLocked;
    pages.Update(step);
    pages.flags &= ~CMenuWindow::kFlagLocked;
    // Runs before the buttons are read, so a flight started by this frame's confirm first advances
    // on the next frame.
    raiseWindow.Update(step);
    const std::uint32_t material = raiseWindow.GetChosenMaterial();
    const bool open = raiseWindow.slotId >= 0 && raiseWindow.points < raiseWindow.maximum;
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(raiseWindow.GetMaterialCount() == 1 ? kHelpOneMaterial : kHelpMaterials);
    const CPadState& pad = GetPadState(player);
    if (busy == 0) {
        if ((pad.pressed & ConfirmButtonBit()) != 0) {
            if (open && IsOwned(material)) {
                if (raiseWindow.IsFlying()) {
                    raiseWindow.burstTimer = 0.0f;
                    Play(kSoundBurst);
                }
                raiseWindow.flyTimer = 0.0f;
                busy = 1;
                Play(kSoundConfirm);
            } else {
                Play(kSoundRefuse);
            }
        } else if ((pad.pressed & CancelButtonBit()) != 0) {
            mode = kChoose;
            raiseWindow.visible = 0;
            Play(kSoundBack);
        }
        return;
    }
    if (raiseWindow.IsFlying()) return;
    busy = 0;
    if (!open || !IsOwned(material)) return;
    const std::int32_t page = pages.selectedPage;
    // Read before the point is applied, since ApplyMaterial reloads the pages and the tier may
    // move on; the comparison further down needs the old value.
    const std::int32_t tierBefore = page >= 0 ? pages.pages[page]->GetTrackTier() : 0;
    const std::int32_t slot = page >= 0 ? pages.pages[page]->slotCursor : 0;
    // A finished track can report a tier equal to its tier count; the clamp sends the point to the
    // last one. With 5 tiers, tier 5 becomes 4.
    ApplyMaterial(page, std::min(tierBefore, page >= 0 ? pages.pages[page]->GetTierCount() - 1 : 0), slot, material);
    pages.ClampCursor();
    // A tier change ends spending even if materials are left, because the slot on show belongs to
    // the old tier. The cursor and selection are cleared for the flash, and UpdateChoose selects
    // the page again afterwards. Without a tier change, spending goes on until the slot is full.
    if (page >= 0 && pages.pages[page]->GetTrackTier() != tierBefore) {
        mode = kChoose;
        raiseWindow.visible = 0;
        flashPage = page;
        pages.StartTierFlash(page);
        pulseAfterFlash = page < CGrowthPage::kExtraKind ? 1 : 0;
        pages.pages[page]->slotCursor = -1;
        pages.selectedPage = -1;
    } else if (raiseWindow.points >= raiseWindow.maximum) {
        mode = kChoose;
        raiseWindow.visible = 0;
    }
}

std::int32_t CCharacterGrowthScreen::Update(float step) {
    CScreenManager* manager = GetScreenManager();
    // The online time limit comes before the text window and both modes, so it leaves the screen
    // even in the middle of a flight.
    if (IsOnlineTimeUp() != 0) {
        Play(kSoundBack);
        if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
        return 0;
    }
    // While a text is up it alone is updated: the pages, the raise window and the arrows stand
    // still and no command is read here.
    if (textWindow.HasText()) {
        textWindow.Update(step);
        return 0;
    }
    if (mode == kChoose) {
        textWindow.Reset(3, player);
        UpdateChoose(step);
    } else {
        UpdateSpend(step);
    }
    switchArrows.Update(step);
    pageArrows.Update(step);
    return 0;
}

void CCharacterGrowthScreen::Draw(std::int32_t layer) {
    pages.Draw(layer);
    raiseWindow.Draw(layer);
    if (canSwitch != 0) {
        DrawLabelPlate(84, 150, 556, nullptr, layer);
        CTextDrawParams params = *GetCaptionTextParams();
        params.align = 1;
        params.layer = layer;
        const CCharacterProgress* character = Character();
        DrawText(362, 157, character != nullptr ? GetCharacterNameText(character->entryRow, 0, 0) : "", &params);
        // The arrows show only while choosing, the one mode that reads L1 and R1.
        if (mode == kChoose) switchArrows.Draw(layer);
    }
    pageArrows.Draw(layer);
    // Drawn last, so that the text lies over the pages and the raise window.
    if (textWindow.HasText()) textWindow.DrawText();
}
