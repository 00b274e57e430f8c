/*
 * Places comic panels on a sheet larger than the screen, moves a camera over it and draws the view
 * with frames, insets, a background and effects. Layout has to set the screen sizes before
 * elements are added, because the sheet rectangles are computed from them. AddGroup stores
 * requests, and RunGroup later turns the group that holds a given request into open elements.
 * FocusPanel starts a pan, UpdateCamera carries it out, and PlaceFrames turns the fixed sheet
 * rectangles into screen rectangles from cameraNow. Draw composes the page into pageTarget when it
 * has one, and BeginPageChange freezes that picture so the old page can fade over the new one.
 */
#include "ui/comic/comic_page.h"

#include <algorithm>
#include <cmath>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/canvas_shader_service.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/tagged_pool.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_tex_context.h"
#include "game/sound/se_manager.h"
#include "ui/comic/comic_event_player.h"
#include "ui/comic/comic_format.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr std::int32_t kPageLayer = 5;
constexpr std::int32_t kPanSound = 0;
constexpr std::int32_t kPageSound = 4;
// pageFade counts down from this in seconds and Draw also uses it directly as a strength from 1 to
// 0, so a different duration would need a division there.
constexpr float kPageFadeSeconds = 1.0f;
// Given for a screen 1280 pixels wide and scaled by the real width in LayoutFrameStrips; the gap
// below is used in plain pixels.
constexpr float kStripThickness = 144.0f;
constexpr float kStripGap = 16.0f;
constexpr float kShadeSeconds = 0.2f;
// The page and its effects borrow plain targets of the screen-target pool.
constexpr std::int32_t kTargetTag = 0;
constexpr std::int32_t kEffectDrawMode = 0;
constexpr std::int32_t kShadeTextured = 3;

void PlayBank7(std::int32_t id) {
    GetSeManager().PlaySe(CComicEventPlayer::kSoundBank, id, 1);
}

// Black with the alpha over the rectangle, blended.
void FillBlack(zuno::CDX9GraphicsDevice* device, const float* rect, std::uint32_t alpha, float depth) {
    const float whole[4] = {0, 0, 1, 1};
    device->SetTexture(0, nullptr);
    device->Set2DShadingMode(0);
    device->SetAlphaBlendEnable(0, 1);
    // The alpha goes into the top byte and the colour bytes stay zero: 128 becomes 0x80000000,
    // black at about half strength. The value has to fit in 8 bits.
    device->DrawRectF(rect, whole, alpha << 24, depth);
}

// A null element counts as idle, so IsBusy can pass an empty panel slot.
bool IsOneShotBusy(const CComicElement* element) {
    return element != nullptr && element->IsBusy();
}

STaggedNode* BorrowTarget() {
    // Null while the pool is missing or held, so callers need a way to draw without a target.
    if (PlainTargetPool == nullptr || PlainTargetPool->held) return nullptr;
    return PlainTargetPool->Acquire(kTargetTag);
}

// A device reset empties the pool and makes its nodes anew, so a node kept between frames is looked up
// before use.
bool IsBorrowed(const STaggedNode* node) {
    // The node's address is compared with the active list and the node itself is not read, so a
    // pointer left over from before a reset can be tested.
    if (node == nullptr || PlainTargetPool == nullptr) return false;
    for (const STaggedNode* active = PlainTargetPool->GetActiveHead(); active != nullptr; active = active->next)
        if (active == node) return true;
    return false;
}

void ReturnTarget(STaggedNode*& node) {
    // A node that is no longer active is just forgotten, as the pool has already taken it back.
    // The caller's pointer is cleared in both cases.
    if (IsBorrowed(node)) PlainTargetPool->Release(node->payload);
    node = nullptr;
}

// The target's picture over the whole screen, blended or not.
void DrawTarget(zuno::CDX9GraphicsDevice* device, const C2DCanvas* canvas, const STaggedNode* node,
                std::uint8_t blend, float depth) {
    const float whole[4] = {0, 0, 1, 1};
    // The target is read as a texture here, so Draw takes pageTarget off the device before it
    // passes it in.
    device->SetTexture(0, node->payload->GetRecord());
    device->Set2DShadingMode(kShadeTextured);
    device->SetAlphaBlendEnable(0, blend);
    device->DrawRectF(canvas->screen, whole, k2DWhite, depth);
}

}  // namespace

// The balloon images live on the shared canvas and are read only when they are not there yet. If
// the size table fails, the texture stays on the canvas, where a second Load reuses it and Unload
// releases it.
std::int32_t CComicPage::Load() {
    C2DCanvas* canvas = GetCanvas();
    if (canvas != nullptr && canvas->balloonTexture == nullptr) {
        canvas->balloonTexture = LoadTextureFile(kBalloonTextureFileId);
        if (canvas->balloonTexture == nullptr) return 0;
    }
    if (canvas != nullptr && canvas->balloonSizeTable == nullptr) {
        canvas->balloonSizeTable = canvas->LoadFile(kBalloonSizeTableFileId, &canvas->balloonSizeTableBytes);
        if (canvas->balloonSizeTable == nullptr) return 0;
    }
    // Without a free target the page draws straight to the screen.
    if (!IsBorrowed(pageTarget)) pageTarget = BorrowTarget();
    ClearPanels();
    groupCount = 0;
    std::fill(std::begin(groupSizes), std::end(groupSizes), 0);
    // Makes the first BeginPageChange after loading silent and without a fade, since there is no
    // earlier page to fade from.
    justLoaded = 1;
    return 1;
}

// Panels and insets take these sizes when they are added. A later call does not move those already
// placed, so it belongs before the first RunGroup.
void CComicPage::Layout() {
    screenWidth = GetScreenWidth();
    screenHeight = GetScreenHeight();
    // The panel takes eight tenths of the screen each way: 1280 by 720 gives 1024 by 576, leaving
    // 256 by 144 for the tails.
    innerWidth = screenWidth * 8 / 10;
    innerHeight = screenHeight * 8 / 10;
    // The depth by which a tail reaches into its panel, cut to whole pixels: at 1280 by 720 it is
    // 41 across and 38 down.
    balloonMargins[0] = static_cast<std::int32_t>(52.0f * screenWidth / 1280.0f * 0.8f);
    balloonMargins[1] = static_cast<std::int32_t>(48.0f * screenHeight / 720.0f * 0.8f);
}

void CComicPage::Unload() {
    ClearPanels();
    // ClearPanels closes the background only when it fills a panel slot, so it is closed here as
    // well.
    background.Close();
    ReturnTarget(pageTarget);
    groupCount = 0;
    if (C2DCanvas* canvas = GetCanvas()) {
        if (canvas->balloonTexture != nullptr) canvas->balloonTexture->Release();
        canvas->balloonTexture = nullptr;
        // The table came from the canvas's LoadFile and goes back through the canvas's allocator.
        // Clearing the pointers makes a repeated Unload skip them and the next Load read the files
        // again.
        if (canvas->balloonSizeTable != nullptr) canvas->allocator->Free(canvas->balloonSizeTable);
        canvas->balloonSizeTable = nullptr;
        canvas->balloonSizeTableBytes = 0;
    }
}

std::int32_t CComicPage::AddGroup(const SComicElementRequest* requests, std::int32_t count) {
    // An empty or oversized group, or one past the group limit, is refused whole and nothing is
    // stored.
    if (count <= 0 || count > kGroupSize || groupCount >= kGroupLimit) return 0;
    // The requests are copied, so the caller's array need not outlive the call.
    std::copy(requests, requests + count, groups[groupCount]);
    groupSizes[groupCount++] = count;
    return 1;
}

void CComicPage::RunGroup(const SComicElementRequest& request) {
    for (std::int32_t g = 0; g < groupCount; ++g) {
        // Source and index together identify a request, as a picture and a movie can carry the
        // same index. The first group that holds it is run, and later groups with the same request
        // are not reached.
        const bool holds = std::any_of(groups[g], groups[g] + groupSizes[g], [&](const SComicElementRequest& r) {
            return r.source == request.source && r.index == request.index;
        });
        if (!holds) continue;
        currentGroup = g;
        for (std::int32_t i = 0; i < groupSizes[g]; ++i) {
            const SComicElementRequest& member = groups[g][i];
            std::int32_t added = 0;
            if (member.category == SComicElementRequest::kPanel) added = AddPanel(member);
            else if (member.category == SComicElementRequest::kInset) added = AddInset(member);
            else added = AddBackgroundPanel(member);
            // The first member that cannot be added ends the group; those added before it stay on
            // the page.
            if (added == 0) break;
        }
        // The strips enclose the occupied sheet, so they are laid out only after the group's
        // panels are in their slots.
        if (std::any_of(std::begin(panels), std::end(panels), [](const CComicElement* e) { return e != nullptr; }))
            LayoutFrameStrips();
        return;
    }
}

std::int32_t CComicPage::FindPanelSlot(std::int32_t source, std::int32_t index) const {
    for (std::int32_t slot = 0; slot < kPanelSlots; ++slot) {
        const CComicElement* panel = panels[slot];
        if (panel != nullptr && panel->request.source == source && panel->request.index == index) return slot;
    }
    return -1;
}

bool CComicPage::FindPanel(std::int32_t source, std::int32_t index) const {
    return FindPanelSlot(source, index) >= 0;
}

// Empties the page for the next group but keeps the stored groups. A background outside the panel
// slots stays open, so it carries over to the next page.
void CComicPage::ClearPanels() {
    for (CComicElement*& panel : panels) {
        if (panel != nullptr) panel->Close();
        panel = nullptr;
    }
    DropInsets();
    for (SFrame& tail : tails) tail.active = 0;
    stripCount = 0;
    for (SFrame& strip : strips) strip.active = 0;
    currentGroup = 0;
    cameraMoving = 0;
    cameraTimer = 0;
    std::fill(std::begin(cameraFrom), std::end(cameraFrom), 0.0f);
    std::fill(std::begin(cameraTo), std::end(cameraTo), 0.0f);
    std::fill(std::begin(cameraNow), std::end(cameraNow), 0.0f);
    // With slot 0 current, the first focus on it takes the direct branch of FocusPanel, which sets
    // the camera at once instead of panning from the zero position.
    currentPanel = 0;
    // This also cancels a running page fade, so BeginPageChange has to come after ClearPanels for
    // the fade to show.
    pageFade = 0;
}

// The pointers refer to elements held in the page's own arrays, so they are closed and cleared but
// not deleted.
void CComicPage::DropInsets() {
    for (CComicElement*& inset : insets) {
        if (inset != nullptr) inset->Close();
        inset = nullptr;
    }
}

void CComicPage::BeginPageChange() {
    if (justLoaded != 0) {
        justLoaded = 0;
        return;
    }
    PlayBank7(kPageSound);
    // While this is above zero Draw no longer writes to pageTarget, which keeps the old page's
    // picture in it.
    pageFade = kPageFadeSeconds;
}

void CComicPage::FocusPanel(const SComicElementRequest& request) {
    if (request.category != SComicElementRequest::kPanel && request.category != SComicElementRequest::kBackground)
        return;
    const std::int32_t slot = FindPanelSlot(request.source, request.index);
    // A request that has no panel on the page leaves the camera as it is.
    if (slot < 0) return;
    const std::int32_t* sheet = panelSheet[slot];
    const float centre[2] = {(sheet[0] + sheet[2]) * 0.5f, (sheet[1] + sheet[3]) * 0.5f};
    // The current panel needs no pan: the camera is set on its centre, the panel starts its motion
    // at once and the rectangles are updated without waiting for UpdateCamera.
    if (slot == currentPanel) {
        cameraTo[0] = cameraNow[0] = centre[0];
        cameraTo[1] = cameraNow[1] = centre[1];
        cameraMoving = 0;
        panels[slot]->active = 1;
        PlaceFrames();
        return;
    }
    // The panel being left stops here, and the new one is activated only when the pan ends in
    // UpdateCamera.
    if (panels[currentPanel] != nullptr) panels[currentPanel]->active = 0;
    currentPanel = slot;
    // The pan starts from where the camera is now, not from the old panel's centre, so a focus
    // change in the middle of a pan does not jump.
    cameraFrom[0] = cameraNow[0];
    cameraFrom[1] = cameraNow[1];
    cameraTo[0] = centre[0];
    cameraTo[1] = centre[1];
    cameraTimer = kPanSeconds;
    cameraMoving = 1;
    PlayBank7(kPanSound);
}

void CComicPage::SetInsetMotion(std::int32_t index, std::int32_t kind) {
    // Kinds outside 48 to 56 are ignored, leaving the inset's present motion untouched.
    if (kind < 48 || kind > 56) return;
    for (CComicPictureElement& inset : insetPictures) {
        // No early exit: each open picture inset with this index restarts its motion from time
        // zero. Movie insets are not looked at.
        if (inset.present == 0 || inset.request.index != index) continue;
        inset.request.motionKind = kind;
        inset.time = 0;
        inset.active = 1;
    }
}

void CComicPage::UpdateElements(float dt) {
    for (CComicElement* panel : panels)
        if (panel != nullptr) panel->Update(dt);
    for (CComicElement*& inset : insets) {
        if (inset == nullptr) continue;
        inset->Update(dt);
        const bool movie = inset->request.source == SComicElementRequest::kMovie;
        // A movie inset closes itself when it ends, which frees both its place and its element for
        // a later AddInset. A picture inset stays until DropInsets.
        if (movie && inset->active == 0) {
            inset->Close();
            inset = nullptr;
        }
    }
    if (background.present != 0) background.Update(dt);
}

void CComicPage::ActivateCurrent() {
    if (panels[currentPanel] != nullptr) panels[currentPanel]->active = 1;
}

void CComicPage::UpdateCamera(float dt) {
    if (cameraMoving != 0) {
        cameraTimer -= dt;
        if (cameraTimer < 0.0f) {
            // The timer is set to zero before the easing below, so the last step lands on the
            // target even after a long frame.
            cameraTimer = 0;
            cameraMoving = 0;
            ActivateCurrent();
        }
        // The pan eases out over the last half second of the timer: with 0.25 left, c is 0.5 and f
        // about 0.71, so the camera has covered 71 percent of the way.
        const float c = std::clamp(1.0f - 2.0f * cameraTimer, 0.0f, 1.0f);
        const float f = std::sin(c * kPi / 2.0f);
        for (int axis = 0; axis < 2; ++axis)
            cameraNow[axis] = cameraFrom[axis] * (1.0f - f) + cameraTo[axis] * f;
    }
    // Runs in each update, not just during a pan, so panels added since the last one also get
    // their screen rectangles.
    PlaceFrames();
    pageFade = std::max(pageFade - dt, 0.0f);
    // The per-frame step as an 8-bit value, as the shade counts in whole steps.
    const std::int32_t step = static_cast<std::uint8_t>(static_cast<std::int32_t>(kShadeLimit * dt / kShadeSeconds));
    // Only picture insets darken the page; movie insets leave the shade falling.
    const bool anyInset = std::any_of(std::begin(insets), std::end(insets), [](const CComicElement* e) {
        return e != nullptr && e->request.source == SComicElementRequest::kPicture;
    });
    // The clamp stops the shade at both ends, so a step may overshoot without harm. With an inset
    // it rises over about 0.2 seconds, and it falls as fast once the last one is gone.
    shade = std::clamp(shade + (anyInset ? step : -step), 0, kShadeLimit);
}

void CComicPage::PlaceFrames() {
    // Puts the camera point at the middle of the screen. At 1280 by 720, a panel at 248, 16 to
    // 1272, 592 has its centre at 760, 304; the offset is -120, 56 and the panel lands centred at
    // 128, 72 to 1152, 648.
    const float offset[2] = {screenWidth * 0.5f - cameraNow[0], screenHeight * 0.5f - cameraNow[1]};
    for (std::int32_t slot = 0; slot < kPanelSlots; ++slot) {
        CComicElement* panel = panels[slot];
        // A background panel covers the screen wherever the camera is, so its rectangle is left
        // alone.
        if (panel == nullptr || panel->request.category == SComicElementRequest::kBackground) continue;
        for (int i = 0; i < 4; ++i)
            panel->request.rect[i] = panelSheet[slot][i] + static_cast<std::int32_t>(offset[i & 1]);
    }
    auto place = [&](SFrame& frame) {
        for (int i = 0; i < 4; ++i) frame.rect[i] = frame.sheet[i] + offset[i & 1];
    };
    for (SFrame& tail : tails) place(tail);
    for (SFrame& strip : strips) place(strip);
}

bool CComicPage::IsBusy() const {
    // Of the panels only the current one is asked, since FocusPanel turns off the panel it leaves.
    if (IsOneShotBusy(panels[currentPanel])) return true;
    for (const CComicPictureElement& inset : insetPictures)
        if (IsOneShotBusy(&inset)) return true;
    return IsOneShotBusy(&background);
}

bool CComicPage::IsMovieRunning() const {
    if (panelMovie.present != 0 && panelMovie.active != 0) return true;
    for (const CComicMovieElement& movie : insetMovies)
        if (movie.present != 0 && movie.active != 0) return true;
    return false;
}

void CComicPage::FinishMotions() {
    auto finish = [](CComicPictureElement& element) {
        // Panels still waiting for the camera are inactive and so keep their motion for when they
        // are shown. Motions that IsContinuingMotion accepts run on.
        if (element.present != 0 && element.active != 0 && !IsContinuingMotion(element.request.motionKind))
            element.Finish();
    };
    for (CComicPictureElement& panel : panelPictures) finish(panel);
    for (CComicPictureElement& inset : insetPictures) finish(inset);
    finish(background);
}

// Takes the first free slot and returns 0 when none is free or the element does not open; the slot
// is filled only on success.
std::int32_t CComicPage::AddPanel(const SComicElementRequest& request) {
    if (request.category != SComicElementRequest::kPanel) return 0;
    std::int32_t slot = 0;
    while (slot < kPanelSlots && panels[slot] != nullptr) ++slot;
    if (slot == kPanelSlots) return 0;
    CComicEventPlayer* player = GetComicEventPlayer();
    SComicElementRequest placed = request;
    placed.texRange[0] = 0;
    placed.texRange[1] = 0;
    placed.texRange[2] = 1;
    placed.texRange[3] = 1;
    if (request.source == SComicElementRequest::kPicture && player != nullptr) {
        // The picture's design size over its texture's size.
        const zuno::CDX9TexContext* file = nullptr;
        std::uint32_t image = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        player->textures.GetPictureSize(request.index, false, &width, &height);
        const zuno::S_TEXTURE_RECORD* record = nullptr;
        if (player->textures.GetTexture(request.index, &file, &image)) record = file->GetRecord(image);
        // A picture may fill only part of its texture: 640 pixels in a texture 1024 wide gives a
        // range up to 0.625. Without a record, or with a zero size, the range is 0 instead of a
        // division by zero.
        placed.texRange[2] = record != nullptr && record->width != 0 ? static_cast<float>(width) / record->width : 0.0f;
        placed.texRange[3] = record != nullptr && record->height != 0 ? static_cast<float>(height) / record->height : 0.0f;
    }
    const std::int32_t w = innerWidth;
    const std::int32_t h = innerHeight;
    const std::int32_t sw = screenWidth;
    const std::int32_t sh = screenHeight;
    const bool odd = (request.index & 1) != 0;
    const std::uint32_t flags = request.flags;
    std::int32_t left = sw - w - 8;
    std::int32_t top = 16;
    // The panel is pushed to one side so that the free band lies where PlaceTail puts its first
    // tail. Bits 0x088 put it at the left with the tail on its right; odd indexes sit at the top,
    // even ones at the bottom, which leaves room for the second tail.
    if ((flags & kCanvasSideTails) != 0) {
        left = (flags & 0x088) != 0 ? 8 : sw - w - 8;
        top = odd ? 16 : sh - h - 16;
    } else if ((flags & kCanvasTopTails) != 0) {
        // Bits 0x140 put the panel at the top with its tail below; otherwise it sits at the bottom
        // with the tail above. The index parity then chooses left or right.
        top = (flags & 0x140) != 0 ? 16 : sh - h - 16;
        left = odd ? 8 : sw - w - 8;
    } else {
        left = odd ? 8 : sw - w - 8;
    }
    // Odd slots lie one screen to the left, every second pair one screen lower.
    left -= (slot % 2) * sw;
    top += (slot / 2) * sh;
    // The sheet rectangle stays fixed while the panel exists, and PlaceFrames works out the moving
    // one from it. At 1280 by 720, slot 3 with an odd index and no tail flags starts at 8 - 1280 =
    // -1272, 16 + 720 = 736.
    panelSheet[slot][0] = left;
    panelSheet[slot][1] = top;
    panelSheet[slot][2] = left + w;
    panelSheet[slot][3] = top + h;
    std::copy(std::begin(panelSheet[slot]), std::end(panelSheet[slot]), placed.rect);
    // Each slot has its own picture element, but the page has a single movie element that the
    // slots share.
    CComicElement* element = request.source == SComicElementRequest::kMovie
                                 ? static_cast<CComicElement*>(&panelMovie)
                                 : static_cast<CComicElement*>(&panelPictures[slot]);
    // Open takes no arguments and works from the request, so the request has to be set first.
    element->request = placed;
    if (element->Open() == 0) return 0;
    // The panel shows its motion once the camera arrives.
    element->active = 0;
    panels[slot] = element;
    // PlaceTail reads the flags through panels[slot], so the slot must be filled before this call.
    PlaceTail(slot);
    return 1;
}

std::int32_t CComicPage::AddInset(const SComicElementRequest& request) {
    const bool movie = request.source == SComicElementRequest::kMovie;
    CComicEventPlayer* player = GetComicEventPlayer();
    // A movie inset gets half the inner width and the full inner height, 512 by 576 on a 1280 by
    // 720 screen. A picture replaces both sizes below.
    std::int32_t width = innerWidth / 2;
    std::int32_t height = innerHeight;
    SComicElementRequest placed = request;
    placed.texRange[0] = 0;
    placed.texRange[1] = 0;
    placed.texRange[2] = 1;
    placed.texRange[3] = 1;
    if (!movie && player != nullptr) {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        player->textures.GetPictureSize(request.index, true, &w, &h);
        // Picture sizes are given for 1280 by 720 and scaled to the screen: 400 pixels become 600
        // on a screen 1920 wide.
        width = static_cast<std::int32_t>(w * screenWidth / 1280);
        height = static_cast<std::int32_t>(h * screenHeight / 720);
        const zuno::CDX9TexContext* file = nullptr;
        std::uint32_t image = 0;
        const zuno::S_TEXTURE_RECORD* record = nullptr;
        if (player->textures.GetInsetTexture(request.index, &file, &image)) record = file->GetRecord(image);
        placed.texRange[2] = record != nullptr && record->width != 0 ? static_cast<float>(w) / record->width : 0.0f;
        placed.texRange[3] = record != nullptr && record->height != 0 ? static_cast<float>(h) / record->height : 0.0f;
    }
    // An outlined inset keeps an eighth of its own size clear of the screen edge; one without an
    // outline touches it.
    const std::int32_t marginX = (request.flags & kCanvasNoOutline) != 0 ? 0 : width / 8;
    const std::int32_t marginY = (request.flags & kCanvasNoOutline) != 0 ? 0 : height / 8;
    std::int32_t left = (screenWidth - width) / 2;
    std::int32_t top = (screenHeight - height) / 2;
    // Anchors 0 to 3 are the corners top left, top right, bottom left and bottom right; others
    // keep the centred position. An outlined inset of 400 by 320 with anchor 1 on 1280 by 720
    // starts at 1280 - 400 - 50 = 830, 40.
    switch (request.anchor) {
        case 0: left = marginX; top = marginY; break;
        case 1: left = screenWidth - width - marginX; top = marginY; break;
        case 2: left = marginX; top = screenHeight - height - marginY; break;
        case 3: left = screenWidth - width - marginX; top = screenHeight - height - marginY; break;
        default: break;
    }
    placed.rect[0] = left;
    placed.rect[1] = top;
    placed.rect[2] = left + width;
    placed.rect[3] = top + height;
    // The place in insets sets the drawing order and is found separately from the element that
    // fills it. The first gap is reused, so a new inset can end up drawn beneath an older one.
    std::int32_t place = 0;
    while (place < kInsetSlots && insets[place] != nullptr) ++place;
    if (place == kInsetSlots) return 0;
    CComicElement* element = nullptr;
    for (std::int32_t i = 0; i < kInsetSlots && element == nullptr; ++i) {
        CComicElement& candidate = movie ? static_cast<CComicElement&>(insetMovies[i])
                                         : static_cast<CComicElement&>(insetPictures[i]);
        if (candidate.present == 0) element = &candidate;
    }
    if (element == nullptr) return 0;
    element->request = placed;
    if (element->Open() == 0) return 0;
    insets[place] = element;
    return 1;
}

void CComicPage::SetBackground(const SComicElementRequest& request) {
    // Finish runs before the copy below, so the new background takes over the texture range as the
    // old motion left it. The first background has no such range and starts with the whole
    // picture.
    if (background.present != 0) background.Finish();
    SComicElementRequest placed = request;
    std::copy(std::begin(background.request.texRange), std::end(background.request.texRange), placed.texRange);
    if (background.present == 0) {
        placed.texRange[0] = 0;
        placed.texRange[1] = 0;
        placed.texRange[2] = 1;
        placed.texRange[3] = 1;
    }
    placed.rect[0] = 0;
    placed.rect[1] = 0;
    placed.rect[2] = screenWidth;
    placed.rect[3] = screenHeight;
    background.request = placed;
    background.Open();
}

std::int32_t CComicPage::AddBackgroundPanel(const SComicElementRequest& request) {
    std::int32_t slot = 0;
    while (slot < kPanelSlots && panels[slot] != nullptr) ++slot;
    // Checked before SetBackground, so a full page leaves the present background untouched.
    if (slot == kPanelSlots) return 0;
    SetBackground(request);
    if (background.present == 0) return 0;
    // The sheet rectangle is the plain screen whatever the slot. FocusPanel then centres the
    // camera on the middle of the screen, which makes the offset in PlaceFrames zero.
    panelSheet[slot][0] = 0;
    panelSheet[slot][1] = 0;
    panelSheet[slot][2] = screenWidth;
    panelSheet[slot][3] = screenHeight;
    panels[slot] = &background;
    return 1;
}

void CComicPage::PlaceFrame(SFrame& frame, float left, float top, float right, float bottom, std::uint32_t flags,
                            std::int32_t image) {
    frame.sheet[0] = left;
    frame.sheet[1] = top;
    frame.sheet[2] = right;
    frame.sheet[3] = bottom;
    // The screen rectangle equals the sheet rectangle until the next PlaceFrames moves it by the
    // camera.
    std::copy(std::begin(frame.sheet), std::end(frame.sheet), frame.rect);
    frame.flags = flags;
    frame.active = 1;
    // A negative image asks for a choice by shape: 2 for a tall frame, 0 for a wide or square one.
    if (image < 0) image = (right - left) < (bottom - top) ? 2 : 0;
    frame.image = image;
    float scale[2] = {0, 0};
    if (const C2DCanvas* canvas = GetCanvas()) canvas->GetTailTexCoords(image, scale);
    frame.texCoords[0] = 0;
    frame.texCoords[1] = 0;
    frame.texCoords[2] = scale[0];
    frame.texCoords[3] = scale[1];
}

// Gives a panel two frames in the free space around it: the first on the side its flags name, the
// second along the other free edge. Both are in sheet coordinates, like the panel.
void CComicPage::PlaceTail(std::int32_t slot) {
    const CComicElement* panel = panels[slot];
    if (panel == nullptr) return;
    const auto l = static_cast<float>(panelSheet[slot][0]);
    const auto t = static_cast<float>(panelSheet[slot][1]);
    const auto r = static_cast<float>(panelSheet[slot][2]);
    const auto b = static_cast<float>(panelSheet[slot][3]);
    const auto gx = static_cast<float>(screenWidth - innerWidth);
    const auto gy = static_cast<float>(screenHeight - innerHeight);
    const auto mx = static_cast<float>(balloonMargins[0]);
    const auto my = static_cast<float>(balloonMargins[1]);
    const std::uint32_t flags = panel->request.flags;
    const std::int32_t index = panel->request.index;
    const bool even = (index & 1) == 0;
    // Without a matching flag the tail fills the band below the panel, 32 pixels clear at both
    // ends: a panel with its bottom at 592 and a free height of 144 gets 624 to 704.
    float first[4] = {l, b + 32, r, b + gy - 32};
    std::uint32_t firstFlags = 1;
    // The pairs are tested in this order and the first match wins. Such a tail also reaches mx or
    // my pixels into the panel, and DrawFrames draws it after the panels, so it lies on top.
    if ((flags & 0x022) != 0) {
        first[0] = l - gx + 16; first[1] = t; first[2] = l + mx; first[3] = b;
        firstFlags = (flags & 0x002) != 0 ? 128 : 8;
    } else if ((flags & 0x088) != 0) {
        first[0] = r - mx; first[1] = t; first[2] = r + gx - 16; first[3] = b;
        firstFlags = (flags & 0x008) != 0 ? 32 : 2;
    } else if ((flags & 0x014) != 0) {
        first[0] = l; first[1] = t - gy + 32; first[2] = r; first[3] = t + my;
        firstFlags = (flags & 0x004) != 0 ? 256 : 64;
    } else if ((flags & 0x140) != 0) {
        first[0] = l; first[1] = b - my; first[2] = r; first[3] = b + gy - 32;
        firstFlags = (flags & 0x040) != 0 ? 16 : 4;
    }
    float second[4];
    // The second tail spans the panel and the first tail together. Even panels sit low here, so it
    // goes above them, and below odd ones: with the top at 128 and a free height of 144 it runs
    // from 16 to 96.
    if ((flags & kCanvasSideTails) != 0) {
        second[0] = std::min(l, first[0]);
        second[2] = std::max(r, first[2]);
        second[1] = even ? t - gy + 32 : b + 32;
        second[3] = even ? t - 32 : b + gy - 32;
    } else {
        // Here even panels stand at the right, so the second tail goes to their left, and to the
        // right of odd ones: with the left edge at 248 and a free width of 256 it runs from 8 to
        // 232.
        second[1] = std::min(t, first[1]);
        second[3] = std::max(b, first[3]);
        second[0] = even ? l - gx + 16 : r + 16;
        second[2] = even ? l - 16 : r + gx - 16;
    }
    // Tall frames use images 2 to 7 and the others 0 or 1: index 7 gives 3 for a tall frame and 1
    // for a wide one.
    auto image = [index](const float* rect) {
        return (rect[2] - rect[0]) < (rect[3] - rect[1]) ? index % 6 + 2 : index & 1;
    };
    PlaceFrame(tails[slot * 2], first[0], first[1], first[2], first[3], firstFlags, image(first));
    PlaceFrame(tails[slot * 2 + 1], second[0], second[1], second[2], second[3], 1, image(second));
}

void CComicPage::LayoutFrameStrips() {
    std::int32_t n = 0;
    for (const CComicElement* panel : panels)
        if (panel != nullptr) ++n;
    // Panels fill rows of two, so three panels need two rows and two columns; a single panel has
    // one column.
    const std::int32_t rows = (n + 1) / 2;
    const std::int32_t columns = n < 2 ? 1 : 2;
    const float thickness = kStripThickness * screenWidth / 1280.0f;
    const auto sw = static_cast<float>(screenWidth);
    const auto sh = static_cast<float>(screenHeight);
    // The occupied sheet: columns run leftwards from slot 0's screen, rows downwards.
    const float left = -(columns - 1) * sw;
    const float right = sw;
    const float top = 0;
    const float bottom = rows * sh;
    // The strips are rebuilt from nothing, so a group that adds panels to a filled page gets a
    // border round the larger sheet.
    stripCount = 0;
    for (SFrame& strip : strips) strip.active = 0;
    auto side = [&](std::int32_t count, bool horizontal, float from, float to, float across, const std::uint32_t* flags,
                    std::int32_t side) {
        // The gaps, one more than the strips, come off the side before it is divided. From -1280
        // to 1280 with four strips the length is (2560 - 80) / 4 = 620; the starts step by 636
        // from -1264 and the last strip ends at 1264.
        const float length = (to - from - kStripGap * (count + 1)) / std::max(count, 1);
        for (std::int32_t k = 0; k < count && stripCount < kEdgeStrips; ++k) {
            const float start = from + kStripGap + k * (length + kStripGap);
            // Every second strip is moved across the edge by a few pixels, which makes the border
            // uneven.
            const float shift = (k & 1) != 0 ? (horizontal ? 8.0f : 4.0f) : 0.0f;
            std::int32_t image = 0;
            switch (side) {
                case 0: image = k % 6 + 2; break;
                case 1: image = (k & 1) != 0 ? 0 : 1; break;
                case 2: image = (k & 1) != 0 ? 1 : 0; break;
                // Runs from image 7 down to 2, where side 0 runs from 2 up to 7.
                default: image = 7 - (k % 6); break;
            }
            SFrame& strip = strips[stripCount++];
            if (horizontal) {
                PlaceFrame(strip, start, across + shift, start + length, across + thickness + shift, flags[k & 1], image);
            } else {
                PlaceFrame(strip, across + shift, start, across + thickness + shift, start + length, flags[k & 1], image);
            }
        }
    };
    static constexpr std::uint32_t kTop[2] = {8, 32};
    static constexpr std::uint32_t kRight[2] = {64, 16};
    static constexpr std::uint32_t kLeft[2] = {256, 4};
    static constexpr std::uint32_t kBottom[2] = {128, 2};
    // The strips lie outside the sheet: top and left start one thickness before the edge, right
    // and bottom start on it.
    side(2 * columns, true, left, right, top - thickness, kTop, 0);
    side(2 * rows, false, top, bottom, right, kRight, 1);
    side(2 * rows, false, top, bottom, left - thickness, kLeft, 2);
    side(2 * columns, true, left, right, bottom, kBottom, 3);
    // PlaceFrame left the strips at their sheet positions, so the camera offset is applied before
    // they can be drawn.
    PlaceFrames();
}

void CComicPage::DrawFrames() {
    C2DCanvas* canvas = GetCanvas();
    if (canvas == nullptr || canvas->balloonTexture == nullptr) return;
    const float depth = LayerToDepth(kPageLayer);
    auto draw = [&](const SFrame& frame) {
        if (frame.active == 0) return;
        // Frames wholly outside the screen are skipped before the clip window is set up for them.
        if (frame.rect[0] > screenWidth || frame.rect[1] > screenHeight || frame.rect[2] < 0 || frame.rect[3] < 0)
            return;
        canvas->BeginClipWindow(frame.rect, frame.flags, true);
        canvas->DrawStencilClippedImage(frame.rect, frame.texCoords,
                                        canvas->balloonTexture->GetRecord(static_cast<std::uint32_t>(frame.image)),
                                        k2DWhite, depth);
        canvas->ClearClipWindow();
        // Drawn after the clip window is cleared, so the window does not apply to the outline.
        canvas->DrawBalloonOutline(frame.rect, frame.flags);
    };
    for (const SFrame& tail : tails) draw(tail);
    // With the background in slot 0 the page is one full-screen picture and gets no border.
    if (panels[0] == &background) return;
    for (const SFrame& strip : strips) draw(strip);
}

void CComicPage::Draw() {
    C2DCanvas* canvas = GetCanvas();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (canvas == nullptr || device == nullptr) return;
    const float whole[4] = {0, 0, 1, 1};
    const float depth = LayerToDepth(kPageLayer);
    // A target lost in a device reset is replaced by a fresh one, which may be null; the code
    // below tests for that.
    if (pageTarget != nullptr && !IsBorrowed(pageTarget)) pageTarget = BorrowTarget();
    // The page is drawn into its target, which keeps it for the next page change; during a change the
    // target keeps the previous page and the new one goes straight to the screen.
    bool intoTarget = false;
    if (pageFade <= 0.0f && pageTarget != nullptr) {
        zuno::CDX9Surface* surface = pageTarget->payload->GetSurfaces();
        // Drawing already queued has to reach the present target before another one is set.
        device->FlushImmediate();
        intoTarget = surface != nullptr && device->PushRenderTargetsWithDepth(&surface, nullptr, 1, true);
        if (intoTarget) device->ClearView(zuno::kClearAll, 0, 1.0f);
    }
    canvas->DrawCanvas(canvas->screen, whole);

    CComicEventPlayer* player = GetComicEventPlayer();
    // Borrowed for this frame alone and released below. Without one the effects' target and mode
    // are left as they are.
    STaggedNode* effectTarget = player != nullptr ? BorrowTarget() : nullptr;
    if (effectTarget != nullptr) {
        player->effects.target = effectTarget->payload;
        player->effects.mode = kEffectDrawMode;
    }
    if (player != nullptr) player->effects.DrawToTarget(1);
    // A background in slot 0 is drawn by the panel loop instead.
    if (background.present != 0 && panels[0] != &background) background.Draw();
    for (CComicElement* panel : panels)
        if (panel != nullptr) panel->Draw();
    DrawFrames();
    // The shade covers the panels and their frames but comes before the insets, which therefore
    // stay at full brightness.
    if (shade > 0) FillBlack(device, canvas->screen, static_cast<std::uint32_t>(shade), depth);
    if (player != nullptr) player->effects.DrawToTarget(2);
    for (CComicElement* inset : insets)
        if (inset != nullptr) inset->Draw();
    if (effectTarget != nullptr) {
        player->effects.DrawToTarget(0);
        DrawTarget(device, canvas, effectTarget, 1, depth);
        // The target goes back only once the draw that reads it has reached the device.
        device->FlushImmediate();
        // The effects drop their pointer before the target returns to the pool, so they cannot
        // keep one that may be lent out again.
        player->effects.target = nullptr;
        player->effects.mode = CComicEffectSlots::kNoMode;
        PlainTargetPool->Release(effectTarget->payload);
    }

    if (intoTarget) {
        // The queued page must be drawn while its target is still set; after the pop it would go
        // to the screen instead.
        device->FlushImmediate();
        device->PopRenderTargets();
        // Copied without blending, so what was on the screen does not show through.
        DrawTarget(device, canvas, pageTarget, 0, depth);
    } else if (pageFade > 0.0f && pageTarget != nullptr) {
        ICanvasShaderService* shaders = GetCanvasShaderService();
        if (shaders != nullptr) shaders->ApplyPageChangePass(pageFade);
        // The new page is already on the screen; the kept picture of the old one goes over it,
        // with pageFade falling from 1 to 0 as the strength given to the pass.
        DrawTarget(device, canvas, pageTarget, 1, depth);
        if (shaders != nullptr) shaders->EndPass();
    } else if (pageFade > 0.0f) {
        // Without a page target the new page fades in from black.
        const auto alpha = static_cast<std::uint32_t>(std::clamp(pageFade, 0.0f, 1.0f) * 0.9f * 255.0f);
        FillBlack(device, canvas->screen, alpha, depth);
    }
    // The copy of the page target switches blending off, so it is switched on again for whatever
    // is drawn next.
    device->SetAlphaBlendEnable(0, 1);
}
