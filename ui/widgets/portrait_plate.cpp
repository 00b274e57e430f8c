/*
 * Presents one character in a popup and owns the portrait texture behind it. Open looks the row up
 * in the character table, settles the kind of each page, may start a portrait load and sets the
 * state to opening; OnUpdate then moves it through shown and closing, and OnDraw paints from that
 * state. Until OnCreate has run, and while no row is set, nothing is updated or drawn. Plates
 * share a single portrait texture, which a background load replaces on the reader's thread, so
 * drawing first checks that no such job is outstanding.
 */
#include "ui/widgets/portrait_plate.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/pad_state.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "game/sound/se_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "ui/screen_manager.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "ui/ui_system.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/portrait_plate_format.h"

namespace {

CPortraitPlate* g_plate = nullptr;
// Owned here: LoadPlatePortrait stores it and ReleasePlatePortrait gives it back. Any plate opened
// without a portrait list draws from it.
zuno::CDX9TexContext* g_portrait = nullptr;
SOverlayRequestBlock g_overlayRequests;

// DrawDim turns the remaining time into a 0 to 1 ratio with the factors 2 and 3, the inverses of
// these two lengths. Changing a length means changing its factor too, or the dim jumps.
constexpr float kOpenSeconds = 0.5f;
constexpr float kCloseSeconds = 1.0f / 3.0f;
constexpr std::uint8_t kPortraitJobPriority = 5;
// Help lines: one page or several, outside and in loading mode.
constexpr std::int32_t kHelpOnePage = 44;
constexpr std::int32_t kHelpPages = 45;
constexpr std::int32_t kHelpLoadingOnePage = 123;
constexpr std::int32_t kHelpLoadingPages = 124;
// Sounds: the popup opening (bank 0, id 23), closing, and a page turn.
constexpr std::int32_t kOpenSound = 23;
constexpr std::uint32_t kCloseSound = 4;
constexpr std::uint32_t kPageSound = 57;
// Screens whose pads the plate reads: the plate's player alone, or both players.
constexpr std::int32_t kOwnPlayerScreen = 2;
constexpr std::int32_t kBothPlayersScreen = 6;
// Scene states in which a closing dim stays at least a quarter dark.
constexpr std::int32_t kDimKeepingStates[] = {11, 20};
constexpr std::int32_t kDimAlpha = 204;
constexpr std::int32_t kNameEntry = 46;
constexpr std::int32_t kNameColour = 15;
constexpr std::int32_t kNameWidthLimit = 282;
constexpr std::uint32_t kPageCounterText = 196;

// Offsets from the plate's screen position. The narrow panel starts at 590 because the portrait
// takes 172 to 588 (172 + 416); the wide one starts at 165 and covers that space as well.
struct SPageLayout {
    std::int32_t x, y, w, h;
    std::int32_t textX, textY, textWidth;
};
// Page kinds 0 (with a portrait) and 1 (text only).
constexpr SPageLayout kPageLayouts[2] = {{590, 194, 528, 344, 612, 214, 480},
                                         {165, 194, 952, 344, 196, 214, 864}};

// The character row's bytes, or null for a row outside the table.
const std::uint8_t* PlateCharacterRow(std::int32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row < 0 || row >= static_cast<std::int32_t>(database->file12853Table1.size()))
        return nullptr;
    return database->file12853Table1[static_cast<std::size_t>(row)].data();
}

// Steps count nominal frames, so the length of a frame depends on the frame rate mode: a step of 2
// is 1/15 second in the 30 frame mode and 1/30 second otherwise.
float FrameSeconds(float step) {
    return step *
           (GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f);
}

// Runs on the background reader's thread. Word 2 carries the character row, as Open packed it.
std::int32_t LoadPortraitJob(S_BACK_READ_ARGS* arguments) {
    return LoadPlatePortrait(static_cast<std::int32_t>(arguments->words[2]));
}

}  // namespace

CPortraitPlate::CPortraitPlate(std::int32_t loadingMode) : loadingMode(loadingMode) {
    width = 1280;
}

// The kinds must be settled before the arrows and the help line, which both depend on
// ExistingPages. Text ids 12, 13, 255 with portrait ids 3, 255, 255 give a portrait page, a text
// page and no third page, so there are two pages and the arrows show. A row outside the table gets
// no pages but still opens.
void CPortraitPlate::Open(std::int32_t newRow, std::int32_t mode, zuno::CDX9TexContext* const* list) {
    if (created == 0) return;
    portraitList = list;
    portraitMode = mode;
    spareOpen = 0;
    state = kStateOpening;
    timer = kOpenSeconds;
    row = newRow;
    page = 0;
    const std::uint8_t* bytes = PlateCharacterRow(newRow);
    bool anyPortrait = false;
    for (std::int32_t p = 0; p < kPageCount; ++p) {
        const auto index = static_cast<std::uint32_t>(p);
        if (bytes == nullptr || bytes[kCharacterRowPageTexts + index] == kCharacterRowNone) {
            pageKinds[p] = kNoPage;
        } else if (bytes[kCharacterRowPortraits + index] == kCharacterRowNone) {
            pageKinds[p] = kPageTextOnly;
        } else {
            pageKinds[p] = kPageWithPortrait;
            anyPortrait = true;
        }
    }
    if (ExistingPages() >= 2) {
        arrows.flags |= kFlagVisible;
    } else {
        arrows.flags &= ~kFlagVisible;
    }
    // A caller's portrait list takes precedence: with one, nothing is loaded whatever the mode.
    // The same holds when no page has a portrait.
    if (anyPortrait && list == nullptr) {
        if (mode == kPortraitNow) {
            LoadPlatePortrait(newRow);
        } else if (mode == kPortraitInBackground) {
            if (CBackReadMgr* reads = GetBackReadMgr()) {
                // Jobs from an earlier Open use the same key, so they are cancelled first;
                // otherwise an older character's load could still replace the portrait after this
                // one.
                reads->CancelJobs(kPortraitJobKey);
                S_BACK_READ_ARGS arguments = {};
                arguments.words[S_BACK_READ_ARGS::kKeyWord] = kPortraitJobKey;
                arguments.words[2] = static_cast<std::uintptr_t>(newRow);
                CBackReadJob job;
                job.Init(&LoadPortraitJob, nullptr, &arguments, kPortraitJobPriority);
                reads->AddJob(job);
            }
        }
    }
    SetHelpLine();
}

// Clearing the row is enough to stop the plate: OnUpdate then answers 2 and OnDraw returns at
// once. The state, the page kinds and the loaded portrait stay as they are.
void CPortraitPlate::Reset() {
    portraitList = nullptr;
    row = kNoCharacter;
    spareReset = 0;
}

// Counts up to the first gap, so a page behind a missing one is not reachable: kinds 0, 2, 1 count
// as one page.
std::int32_t CPortraitPlate::ExistingPages() const {
    std::int32_t count = 0;
    while (count < kPageCount && pageKinds[count] != kNoPage) ++count;
    return count;
}

std::int32_t CPortraitPlate::OnCreate() {
    arrows.Create();
    // The arrows are a member, not a new object, so the check keeps a repeated create from
    // attaching them twice.
    if (!IsInSameTree(&arrows)) AttachChild(&arrows);
    arrows.x = 960;
    arrows.y = 536;
    // The same two button bits turn the pages in OnUpdate; keep both places in step so that the
    // arrows match what the plate does.
    arrows.increaseButtons = kPadLR;
    arrows.decreaseButtons = kPadLL;
    created = 1;
    return 1;
}

void CPortraitPlate::OnDestroy() {
    // Cleared before the arrows go, so that Open, OnUpdate and OnDraw do nothing from here on.
    created = 0;
    arrows.Destroy();
}

// On screen 2 the plate listens to its own player's pad alone. Elsewhere pad 0 is read, whichever
// player the plate belongs to, and screen 6 adds pad 1. Without a screen manager only pad 0
// counts.
std::uint32_t CPortraitPlate::InputBits() const {
    const CScreenManager* screens = GetScreenManager();
    const std::int32_t screen = screens != nullptr ? screens->CurrentId() : CScreenManager::kNoScreen;
    if (screen == kOwnPlayerScreen) return GetPadState(player == 1 ? 1 : 0).pressed;
    std::uint32_t bits = GetPadState(0).pressed;
    if (screen == kBothPlayersScreen) bits |= GetPadState(1).pressed;
    return bits;
}

void CPortraitPlate::SetHelpLine() const {
    CHelpBar* bar = GetHelpBar();
    if (bar == nullptr) return;
    const bool pages = ExistingPages() > 1;
    if (loadingMode != 0) {
        bar->SetHelp(pages ? kHelpLoadingPages : kHelpLoadingOnePage);
    } else {
        bar->SetHelp(pages ? kHelpPages : kHelpOnePage);
    }
}

// Buttons are read only in the shown state, so a press during the half second of opening does not
// turn a page or close the plate. When closing ends the state stays closing, so later calls keep
// answering 2 until Open or Reset.
std::int32_t CPortraitPlate::OnUpdate(float step) {
    if (created == 0 || row == kNoCharacter) return 2;
    const float seconds = FrameSeconds(step);
    switch (state) {
        case kStateOpening:
            timer = std::min(timer, 1.0f) - seconds;
            if (timer <= 0.0f) {
                state = kStateShown;
                timer = 0.0f;
            }
            break;
        case kStateShown: {
            const std::uint32_t bits = InputBits();
            const std::uint32_t cancel = CancelButtonBit();
            // In loading mode the cancel button is ignored and the plate stays up. When it does
            // close, the break skips the page buttons of the same frame.
            if (loadingMode == 0 && (bits & cancel) != 0) {
                state = kStateClosing;
                timer = kCloseSeconds;
                arrows.flags &= ~kFlagVisible;
                GetSeManager().PlaySeByCode(kCloseSound);
                break;
            }
            const std::int32_t pages = ExistingPages();
            if (pages <= 1) break;
            const std::int32_t before = page;
            if ((bits & kPadLR) != 0) {
                page = (page + 1) % pages;
            } else if ((bits & kPadLL) != 0) {
                // Adding the page count before subtracting keeps the value from going negative:
                // with 3 pages, page 0 goes to (0 + 3 - 1) % 3 = 2. If both directions are
                // pressed, the forward one wins.
                page = (page + pages - 1) % pages;
            }
            if (page != before) GetSeManager().PlaySeByCodeEx(kPageSound, static_cast<std::int32_t>(bits));
            break;
        }
        case kStateClosing:
            timer = std::min(timer, 1.0f) - seconds;
            if (timer <= 0.0f) {
                timer = 0.0f;
                SetHelpLine();
                return 2;
            }
            break;
        default:
            break;
    }
    return 0;
}

// The plate vanishes on the frame after cancel is taken, while the dim, if on, fades alone for the
// rest of the closing time.
void CPortraitPlate::OnDraw(std::int32_t layer) {
    if (created == 0 || row == kNoCharacter) return;
    if (dim != 0) DrawDim(layer);
    if (state != kStateClosing) DrawPlate(layer);
}

// The strength rises from 0 to 1 while opening, is 1 while shown and falls back while closing. In
// the listed scene states it stops at 0.25, an alpha of 51 out of 204.
void CPortraitPlate::DrawDim(std::int32_t layer) const {
    float c = 1.0f;
    if (state == kStateOpening) {
        c = 1.0f - std::clamp(timer * 2.0f, 0.0f, 1.0f);
    } else if (state == kStateClosing) {
        c = std::clamp(timer * 3.0f, 0.0f, 1.0f);
        const std::int32_t scene = GetSceneStateManager().currentId;
        if (std::find(std::begin(kDimKeepingStates), std::end(kDimKeepingStates), scene) !=
            std::end(kDimKeepingStates))
            c = std::max(c, 0.25f);
    }
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // Flushed before and after the rectangle, so that what was queued earlier ends up beneath it
    // and the plate, queued later, above it.
    Flush2DCommands(device);
    // Only the alpha byte is filled: at strength 0.5 it is 102, giving 0x66000000.
    const std::uint32_t black = static_cast<std::uint32_t>(static_cast<std::int32_t>(c * kDimAlpha)) << 24;
    FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &black, LayerToDepth(layer), layer, 1);
    Flush2DCommands(device);
}

void CPortraitPlate::DrawPlate(std::int32_t layer) const {
    const std::int32_t x = GetScreenX();
    const std::int32_t y = GetScreenY();
    // The window's scale serves as opacity here and does not resize anything: 0.5 gives an alpha
    // of 127 for panels, picture and text alike.
    const auto alpha = static_cast<std::uint32_t>(std::clamp(scale, 0.0f, 1.0f) * 255.0f);
    const std::uint32_t white = 0x00FFFFFFu | (alpha << 24);
    constexpr std::int32_t kPlateLayer = 5;
    DrawPanel(x + 154, y + 137, 972, 436, &white, kPlateLayer, 0);

    const std::uint8_t* bytes = PlateCharacterRow(row);
    // Without table bytes the id becomes the first invalid one, so the check below skips the name
    // and its plate.
    const std::uint32_t nameId = bytes != nullptr ? bytes[kCharacterRowNameId] : kPortraitRowCount;
    if (nameId < kPortraitRowCount) {
        const char* name = GetTableText(3, 3, nameId);
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.colorIndex = kNameColour;
        params.alpha = static_cast<std::int32_t>(alpha);
        params.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyAlpha;
        params.layer = kPlateLayer;
        std::int32_t measured = 0;
        std::int32_t height = 0;
        CTextContext::MeasureText(GetThreadTextContext(), name, &measured, &height, &params);
        // A long name widens the plate by half of what it passes the limit, about the same centre.
        const std::int32_t excess = measured > kNameWidthLimit ? measured - kNameWidthLimit : 0;
        const STextureSetEntry entry = GetUiSetC().GetEntry(kNameEntry);
        const SThreeSlice slice = {{{80, entry.height}, {16, entry.height}, {80, entry.height}}};
        // A name measuring 382 has an excess of 100: the plate moves left by 25 to 411 and grows
        // by 50 to 458, keeping its centre at 640. The text below shifts by the same 25 and its
        // limit grows by 50.
        DrawThreeSlice(GetUiSetC().texture, {x + 436 - excess / 4, y + 140, 408 + excess / 2, 64},
                       {entry.x, entry.y, entry.width, entry.height}, slice, &white, kPlateLayer, 0);
        params.maxWidth = kNameWidthLimit + excess / 2;
        DrawText(x + 500 - excess / 4, y + 156, name, &params);
    }

    const std::int32_t kind = pageKinds[page];
    // Also guards the layout table, which has entries for kinds 0 and 1 only.
    if (kind == kNoPage) return;
    const SPageLayout& layout = kPageLayouts[kind];
    DrawStyledPanel(x + layout.x, y + layout.y, layout.w, layout.h, &white, kPlateLayer, 0, 0);
    char controller[kButtonTagLimit];
    char actions[kButtonTagLimit];
    // The text passes through three steps in order, each reading the result of the one before:
    // controller glyphs, the player's action glyphs, then colour tags.
    RemapControllerGlyphs(GetPartText(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(page)),
                          controller, 2);
    RemapActionGlyphs(player, controller, actions);
    CTextDrawParams text;
    InitTextDrawParams(&text);
    text.colorIndex = kNameColour;
    text.alpha = static_cast<std::int32_t>(alpha);
    text.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyAlpha;
    text.layer = kPlateLayer;
    text.wrap = 1;
    text.maxWidth = layout.textWidth;
    DrawText(x + layout.textX, y + layout.textY, ConvertColorTags(actions, 0, 0, 0, 0), &text);

    if (kind == kPageWithPortrait) {
        const zuno::CDX9TexContext* picture = nullptr;
        if (portraitList != nullptr) {
            picture = portraitList[row + kPortraitListOffset];
        } else {
            const CBackReadMgr* reads = GetBackReadMgr();
            // While a load is outstanding the picture is left out, because the job releases and
            // replaces the texture on the reader's thread.
            if (reads == nullptr || !reads->HasJob(kPortraitJobKey)) picture = g_portrait;
        }
        if (picture != nullptr && picture->GetRecordCount() > 0) {
            // Pages that share a portrait id share its picture: the lowest such page's.
            std::int32_t index = 0;
            while (index < page && bytes[kCharacterRowPortraits + static_cast<std::uint32_t>(index)] !=
                                       bytes[kCharacterRowPortraits + static_cast<std::uint32_t>(page)])
                ++index;
            // A file may hold fewer pictures than there are pages, so the index stops at the last
            // record. Portrait ids 5, 5, 8 select pictures 0, 0 and 2; with two records the third
            // page gets picture 1.
            index = std::min(index, static_cast<std::int32_t>(picture->GetRecordCount()) - 1);
            DrawSpriteInRect(picture, {x + 172, y + 238, kPortraitPictureWidth, kPortraitPictureHeight},
                             {0, 0, kPortraitPictureWidth, kPortraitPictureHeight}, &white, layer, index, 1);
        }
    }

    const std::int32_t pages = ExistingPages();
    if (pages >= 2) {
        char counter[64];
        // Pages count from 0 inside and from 1 on screen, so page 0 of 3 reads as 1, the separator
        // text, then 3.
        std::snprintf(counter, sizeof(counter), "%d%s%d", page + 1, GetMessageTableText(kPageCounterText),
                      pages);
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.glyphWidth = 24;
        params.glyphHeight = 24;
        params.alpha = static_cast<std::int32_t>(alpha);
        params.applyMask =
            CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyAlpha;
        params.maxWidth = 72;
        params.layer = kPlateLayer;
        DrawText(x + 988, y + 536, counter, &params);
    }
}

CPortraitPlate* CreatePortraitPlate() {
    if (g_plate != nullptr) return g_plate;
    g_plate = NewUiObject<CPortraitPlate>(0);
    if (g_plate == nullptr) return nullptr;
    g_plate->Create();
    return g_plate;
}

void DestroyPortraitPlate() {
    DeleteMenuWindow(g_plate);
}

CPortraitPlate* GetPortraitPlate() {
    return g_plate;
}

void OpenCharacterPortraitPopup(std::int32_t row) {
    std::fill(std::begin(PortraitPopupState), std::end(PortraitPopupState), 0);
    ClearOverlayRequests();
    GetSeManager().PlaySe(0, kOpenSound, 1);
    if (g_plate != nullptr) {
        g_plate->Open(row, CPortraitPlate::kPortraitNone, UiSharedPortraitList);
        // Open does not touch the dim, so the popup turns it on itself.
        g_plate->dim = 1;
    }
    PortraitPopupState[0] = 1;
}

// File ids run 67 per language: row 5 with language index 2 is 4389 + 5 + 134 = 4528. The row is
// limited first, since a larger one would reach into the next language's files.
std::int32_t LoadPlatePortrait(std::int32_t row) {
    if (row < 0 || row >= static_cast<std::int32_t>(kPortraitRowCount)) row = 0;
    const std::uint32_t id = kPortraitFileBase + static_cast<std::uint32_t>(row) +
                             kPortraitRowCount * static_cast<std::uint32_t>(GetLanguageIndex());
    zuno::CDX9TexContext* made = LoadPictureFile(id);
    if (made == nullptr) return 0;
    // The old portrait is released only once the new one exists, so a failed load leaves the
    // previous picture in place.
    ReleasePlatePortrait();
    g_portrait = made;
    return 1;
}

void ReleasePlatePortrait() {
    if (g_portrait != nullptr) g_portrait->Release();
    g_portrait = nullptr;
}

zuno::CDX9TexContext* GetPlatePortrait() {
    return g_portrait;
}

SOverlayRequestBlock& GetOverlayRequests() {
    return g_overlayRequests;
}

// Slots 5 to 9 and both enable words keep their values; ResetOverlayRequests covers those too.
void ClearOverlayRequests() {
    for (std::int32_t i = 0; i < 5; ++i) g_overlayRequests.slots[i] = SOverlayRequest{};
}

void ResetOverlayRequests() {
    for (SOverlayRequest& slot : g_overlayRequests.slots) slot = SOverlayRequest{};
    g_overlayRequests.enabled[0] = 1;
    g_overlayRequests.enabled[1] = 1;
}
