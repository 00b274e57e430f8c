/*
 * Loads, lays out, types and draws the comic's message window with its speaker plate, arrow and
 * caption. LoadMessages brings in the window files and the message table and empties the speaker
 * list; AddSpeaker then collects speakers, and LoadSpeakerPlates loads their pictures. SetMessage
 * expands and fits a text and restarts the typing, UpdateTyping moves the opening and the reveal
 * on, and Draw shows what has been reached. Opening and typing share one clock: text, plate and
 * arrow appear once kOpenSeconds have passed.
 */
#include "ui/comic/layout_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app_window.h"
#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_tex_context.h"
#include "game/render/screen_shaders.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "math/byte_reader.h"

namespace {

constexpr std::int32_t kWindowLayer = 9;
constexpr std::int32_t kTextLayer = 10;
// Window boxes in design pixels: x, y, width, height.
constexpr S2DBox kNormalBox = {132, 552, 1016, 136};
// Has the same centre as the normal box, (640, 620): 116 + 524 and 132 + 508 across, 532 + 88 and
// 552 + 68 down. DrawWindow relies on this when it scales either box about one point.
constexpr S2DBox kEmphasisedBox = {116, 532, 1048, 176};
constexpr std::int32_t kFrameCorner = 56;
constexpr std::int32_t kFrameEdge = 8;
constexpr std::int32_t kNormalTextX = 220;
constexpr std::int32_t kNormalTextY = 592;
// An upper bound that the text height must stay below, so 54 fits and 55 does not.
constexpr std::int32_t kFitHeight = 55;
constexpr std::int32_t kLargeFitHeight = 79;
constexpr std::int32_t kLargeFitTries = 35;
constexpr std::int32_t kPlateX = 186;
constexpr std::int32_t kPlateY = 540;
constexpr S2DBox kArrowBox = {1074, 628, 32, 32};
constexpr std::int32_t kArrowEntry = 268;
constexpr std::int32_t kArrowAutoEntry = 269;
constexpr std::int32_t kAutoIndicatorX = 1056;
constexpr std::int32_t kAutoIndicatorY = 604;
constexpr std::uint32_t kAutoIndicatorImage = 8;
constexpr std::uint32_t kCaptionImage = 9;
constexpr std::uint32_t kJaggedTiles[2] = {4, 5};
constexpr std::int32_t kJaggedTilesPerEdge = 6;
constexpr std::int32_t kCaptionSize = 20;
constexpr std::int32_t kCaptionCap = 16;
constexpr std::int32_t kCaptionHeight = 48;
// These three are points on one clock, not lengths: faded in at 0.2 s, held until 3.2 s, gone at
// 3.4 s.
constexpr float kCaptionIn = 0.2f;
constexpr float kCaptionHold = 3.2f;
constexpr float kCaptionOut = 3.4f;
constexpr float kCaptionSlide = 24.0f;
constexpr float kPi = 3.14159265f;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Nothing in the game gives the caption line a text of its own.
constexpr const char* kCaptionText = "";
constexpr std::int32_t kShadeTextured = 3;
// The shadow: the frame faded into a second target, blurred through a third, drawn 10 px down and right.
constexpr float kShadowFade = 0.8f;
constexpr float kShadowBlur = 60.0f;
constexpr float kShadowOffset = 10.0f;

std::uint32_t WithAlpha(std::uint32_t color, float alpha) {
    // Clamped first, since a value above 1 would spill past the top byte. The product is cut down,
    // so 0.5 gives 127.
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    return (color & 0x00FFFFFFu) | (a << 24);
}

// A style that sets glyph width and height alone; applyMask names the fields that count.
CTextStyle SizedStyle(std::int32_t size) {
    CTextStyle style;
    style.glyphWidth = size;
    style.glyphHeight = size;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    return style;
}

void MeasureAt(const char* text, std::int32_t size, std::int32_t* width, std::int32_t* height) {
    const CTextStyle style = SizedStyle(size);
    *width = 0;
    *height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, width, height, &style);
}

// Copies at most limit - 1 bytes, cut before a UTF-8 sequence that would not fit whole.
void CopyBounded(char* out, std::size_t limit, const char* text) {
    std::size_t length = std::strlen(text);
    // With limit 4 and two letters followed by a two-byte character, length starts at 3, which
    // points at that character's second byte; it steps back to 2 and the two letters remain.
    if (length >= limit) {
        length = limit - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Indexes both the language file ids and the speaker plate bases, so those two tables must keep
// the same language order.
std::int32_t LanguageIndex() {
    return SelectByLanguage(0, 1, 2, 3, 4);
}

}  // namespace

C2DLayout::C2DLayout() {
    // kSpeakerCount, one past the last speaker, stands for "none" here and in currentSpeaker.
    std::fill(std::begin(speakerList), std::end(speakerList), static_cast<std::int16_t>(kSpeakerCount));
}

C2DLayout::~C2DLayout() {
    Unload();
}

// Starts from an unloaded window, which also drops the speaker list and plates; speakers have to
// be added after this call. If one of the four files is missing, everything is unloaded again and
// 0 is returned.
std::int32_t C2DLayout::LoadMessages(std::uint32_t fileId) {
    Unload();
    CFileReadManager* reads = GetFileReadManager();
    if (reads == nullptr) return 0;
    allocator = reads->GetDefaultAllocator();
    windowTexture = LoadTextureFile(kMessageWindowTextureFileId);
    sizeTable = static_cast<std::uint8_t*>(LoadFileById(kMessageWindowSizeTableFileId, allocator, &sizeTableBytes));
    languageFile = static_cast<std::uint8_t*>(LoadFileById(kMessageLanguageFileIds[LanguageIndex()], allocator));
    currentSpeaker = kSpeakerCount;
    std::fill(std::begin(speakerList), std::end(speakerList), static_cast<std::int16_t>(kSpeakerCount));
    speakerListCount = 0;
    ResetTyping();
    captionTime = 0;
    captionX = kCaptionX;
    captionY = kCaptionY;
    std::int32_t width = 0;
    std::int32_t height = 0;
    MeasureAt(kCaptionText, kCaptionSize, &width, &height);
    // A caption wider than 120 moves left until its position plus its width is 1144: a width of
    // 200 gives 944.
    if (width > 120) captionX = 1144 - width;
    tableFile = static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, &tableBytes));
    if (windowTexture == nullptr || sizeTable == nullptr || languageFile == nullptr || tableFile == nullptr) {
        Unload();
        return 0;
    }
    ReadMessageTable(tableFile, tableBytes);
    textSet = 0;
    open = 0;
    lastMessage = 0;
    hasVoice = 0;
    showPlate = 1;
    return 1;
}

// Fills `messages` with pointers into the image itself, so the image must stay in memory as long
// as they are used; Unload clears both together.
void C2DLayout::ReadMessageTable(const std::uint8_t* image, std::uint32_t size) {
    std::fill(std::begin(messages), std::end(messages), nullptr);
    zuno::CByteReader head(image, size);
    // Entries past the pointer array are cut.
    messageCount = static_cast<std::int32_t>(std::min(head.ReadU32(), kMessageTableLimit));
    for (std::int32_t k = 0; k < messageCount; ++k) {
        const std::uint32_t offset = head.ReadU32();
        // Each entry is two words, and the second is read just to reach the next entry.
        head.ReadU32();
        // A text must start and end inside the file; anything else reads as the empty text.
        const bool inside =
            !head.HasError() && offset < size && std::memchr(image + offset, 0, size - offset) != nullptr;
        messages[k] = inside ? reinterpret_cast<const char*>(image + offset) : nullptr;
    }
}

// Does not return null: a bad number or an entry that failed the table check gives the empty text.
const char* C2DLayout::GetMessage(std::int32_t number) const {
    if (number < 0 || number >= messageCount || messages[number] == nullptr) return "";
    return messages[number];
}

// Keeps each speaker once. Numbers outside the range are ignored, and so are new speakers once the
// list is full.
void C2DLayout::AddSpeaker(std::int32_t speaker) {
    if (speaker < 0 || speaker >= kSpeakerCount || speakerListCount >= kSpeakerListSize) return;
    for (std::int32_t i = 0; i < speakerListCount; ++i)
        if (speakerList[i] == speaker) return;
    speakerList[speakerListCount++] = static_cast<std::int16_t>(speaker);
}

std::int32_t C2DLayout::LoadSpeakerPlates() {
    const std::uint32_t base = kSpeakerPlateFileBases[LanguageIndex()];
    for (std::int32_t i = 0; i < speakerListCount; ++i) {
        const std::int32_t n = speakerList[i];
        // Plates are stored by speaker number, not by place in the list, and loaded ones are kept,
        // so the call can be repeated. After a failure the plates loaded so far stay until
        // ReleaseTextures.
        if (speakerPlates[n] != nullptr) continue;
        speakerPlates[n] = LoadTextureFile(base + static_cast<std::uint32_t>(n));
        if (speakerPlates[n] == nullptr) return 0;
    }
    return 1;
}

// Also clears lineCount, which is why SetMessage saves it across the call.
void C2DLayout::ResetTyping() {
    finished = 0;
    lineCount = 0;
    typedLines = 0;
    lineTime = 0;
    arrowTime = 0;
    elapsed = 0;
    // The same value as the lower clamp in UpdateTyping, so the window starts at a fifth of its
    // size from the first draw.
    openScale = 0.2f;
}

// The largest size from the start size down at which the joined, wrapped text fits the window; when none
// does within the tries, the smallest tried.
void C2DLayout::FitText() {
    // Both buffers are overwritten by the next call on the same thread; the results are therefore
    // copied into `lines` below.
    static thread_local char joined[kWrapTextLimit];
    static thread_local char wrapped[kWrapTextLimit];
    JoinTextLines(joined, messageText);
    const std::int32_t start = largeFont != 0 ? kLargeSize : kNormalSize;
    const std::int32_t tries = largeFont != 0 ? kLargeFitTries : kFitTries;
    const std::int32_t fitHeight = largeFont != 0 ? kLargeFitHeight : kFitHeight;
    std::int32_t size = start;
    for (std::int32_t attempt = 0; attempt < tries && size > 1; ++attempt, --size) {
        const CTextStyle style = SizedStyle(size);
        CTextContext::WrapText(GetThreadTextContext(), wrapped, joined, kFitWidth, &style);
        std::int32_t width = 0;
        std::int32_t height = 0;
        CTextContext::MeasureText(GetThreadTextContext(), wrapped, &width, &height, &style);
        if (width <= kFitWidth && height < fitHeight) break;
        // Leaves before the loop lowers the size, so fittedSize is the size at which `wrapped` was
        // last wrapped. Without it a text that does not fit would be drawn one size below its line
        // breaks.
        if (attempt + 1 == tries || size == 2) break;
    }
    fittedSize = size;
    char slots[kLineCount][kTextLineSlotBytes];
    lineCount = SplitTextLines(wrapped, &slots[0][0], kLineCount);
    // Unused lines are emptied and get width 0, so nothing of a longer earlier message remains.
    // The widths set how long UpdateTyping spends on each line.
    for (std::int32_t i = 0; i < kLineCount; ++i) {
        CopyBounded(lines[i], kTextBytes, i < lineCount ? slots[i] : "");
        std::int32_t height = 0;
        lineWidths[i] = 0;
        if (i < lineCount) MeasureAt(lines[i], fittedSize, &lineWidths[i], &height);
    }
}

void C2DLayout::SetMessage(const char* text, std::int32_t speaker, std::int32_t emphasisedStyle,
                           std::int32_t largeFontStyle, std::int32_t seed) {
    if (text == nullptr) text = "";
    // A text longer than the buffer is cut at a character boundary rather than overrunning it.
    if (ExpandButtonTags(messageText, sizeof messageText, text) == 0) CopyBounded(messageText, sizeof messageText, text);
    emphasised = emphasisedStyle != 0 ? 1 : 0;
    largeFont = largeFontStyle != 0 ? 1 : 0;
    // Reads messageText and largeFont, so both must be set by now.
    FitText();
    // The script runner passes the low 16 bits of its speaker word: -1 arrives as 65535, and this
    // cast turns it back into -1, which gets no plate.
    const auto asShort = static_cast<std::int16_t>(speaker);
    // No plate for "no speaker", a number past the plates, or a plate that is not loaded; the message is
    // shown all the same with its typing restarted.
    const bool plate = asShort >= 0 && asShort < kSpeakerCount && speakerPlates[asShort] != nullptr;
    currentSpeaker = plate ? asShort : static_cast<std::int16_t>(kSpeakerCount);
    decorationSeed = seed;
    // FitText has just counted the lines, and ResetTyping would lose the count.
    const std::int32_t lastLines = lineCount;
    ResetTyping();
    lineCount = lastLines;
    MeasureAt(messageText, largeFont != 0 ? kLargeSize : kNormalSize, &textWidth, &textHeight);
    if (largeFont != 0) {
        // Large text is centred in the normal box, which shares its centre with the emphasised
        // one: a text of 600 by 40 starts at (1016 - 600) / 2 + 132 = 340 and (136 - 40) / 2 + 552
        // = 600.
        textX = (kNormalBox.width - textWidth) / 2 + kNormalBox.x;
        textY = (kNormalBox.height - textHeight) / 2 + kNormalBox.y;
    } else {
        textX = kNormalTextX;
        textY = kNormalTextY;
    }
}

// Adds dt seconds to the opening first, then to the current line, and to the arrow once all lines
// are typed.
void C2DLayout::UpdateTyping(float dt) {
    elapsed += dt;
    openScale = std::clamp(elapsed / kOpenSeconds, 0.2f, 1.0f);
    const float speed = largeFont != 0 ? kLargeTypeSpeed : kTypeSpeed;
    if (typedLines < lineCount && elapsed > kOpenSeconds) {
        lineTime += dt;
        // A line is done when the distance revealed, speed times lineTime, passes its width. At
        // most one line ends per call, and the next one starts from zero.
        if (static_cast<float>(lineWidths[typedLines]) < speed * lineTime) {
            ++typedLines;
            lineTime = 0;
        }
    }
    if (typedLines >= lineCount && elapsed > kOpenSeconds) arrowTime += dt;
}

// False while the window is closed, even when lines are still to be typed.
bool C2DLayout::IsTyping() const {
    return textSet != 0 && open != 0 && typedLines < lineCount;
}

// Shows all lines whole. The opening still runs to its end, since `elapsed` is not touched.
void C2DLayout::FinishTyping() {
    typedLines = lineCount;
    lineTime = 0;
}

// Rises, holds and falls with captionTime: 0.1 s gives 0.5, 1 s gives 1, 3.3 s gives 0.5 again,
// and from 3.4 s on it is 0.
float C2DLayout::CaptionAlpha() const {
    if (captionTime < kCaptionIn) return captionTime / kCaptionIn;
    if (captionTime <= kCaptionHold) return 1.0f;
    if (captionTime < kCaptionOut) return (kCaptionOut - captionTime) / (kCaptionOut - kCaptionHold);
    return 0.0f;
}

void C2DLayout::Draw() {
    if (textSet == 0 || open == 0) return;
    std::int32_t channel = 0;
    const bool voice = hasVoice != 0 && CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel);
    // Worked out anew at each draw: the message counts as finished when all of it is typed and no
    // voice is playing. DrawArrow starts its bobbing on this.
    finished = AllTyped() && !voice ? 1 : 0;
    DrawWindow();
    // Until the window has opened, the frame is drawn alone.
    if (elapsed <= kOpenSeconds) return;
    DrawText();
    if (showPlate != 0) DrawPlate();
    DrawArrow();
}

void C2DLayout::DrawWindow() {
    if (windowTexture == nullptr) return;
    const S2DBox& box = emphasised != 0 ? kEmphasisedBox : kNormalBox;
    // The normal window widens from a fifth to its width; the emphasised one grows (shrinks with the
    // large font) about its centre in both directions.
    float scaleX = openScale;
    float scaleY = emphasised != 0 ? openScale : 1.0f;
    // Runs the other way: openScale 0.2 gives 1.8 and 1 gives 1, so the window shrinks into place.
    if (emphasised != 0 && largeFont != 0) scaleX = scaleY = 2.0f - openScale;
    const float centreX = kEmphasisedBox.x + kEmphasisedBox.width * 0.5f;
    const float centreY = kEmphasisedBox.y + kEmphasisedBox.height * 0.5f;

    // The frame is drawn at full size into a borrowed target, which is then drawn scaled; without one it
    // is queued at its scaled size.
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    STaggedNode* target = nullptr;
    if (device != nullptr && PlainTargetPool != nullptr && !PlainTargetPool->held) target = PlainTargetPool->Acquire(0);
    if (target != nullptr) {
        zuno::CDX9Surface* surface = target->payload->GetSurfaces();
        // Sends out pending draws before the target changes, so they end up where they were meant
        // to go.
        device->FlushImmediate();
        if (surface != nullptr && device->PushRenderTargetsWithDepth(&surface, nullptr, 1, true)) {
            device->ClearView(zuno::kClearColor, 0, 1.0f);
        } else {
            // When the target cannot be bound it goes straight back to the pool, and the null
            // pointer selects the queued drawing below.
            PlainTargetPool->Release(target->payload);
            target = nullptr;
        }
    }
    S2DBox shown = box;
    if (target == nullptr) {
        // At openScale 0.2 the normal box becomes 203 wide at x = 640 - 508 * 0.2, cut to 538; its
        // y and height stay, as scaleY is 1.
        shown.width = static_cast<std::int32_t>(box.width * scaleX);
        shown.height = static_cast<std::int32_t>(box.height * scaleY);
        shown.x = static_cast<std::int32_t>(centreX + (box.x - centreX) * scaleX);
        shown.y = static_cast<std::int32_t>(centreY + (box.y - centreY) * scaleY);
    }
    DrawFrame(shown, target != nullptr);
    if (target == nullptr) return;
    // The frame must have reached the target before the previous one is bound again.
    device->FlushImmediate();
    device->PopRenderTargets();

    // The target's part over the emphasised box, scaled about that box's centre.
    const float sx = GetScreenWidth() / kDesignWidth;
    const float sy = GetScreenHeight() / kDesignHeight;
    // The emphasised box encloses the normal one, so the same area of the target serves both
    // windows.
    const float area[4] = {kEmphasisedBox.x * sx, kEmphasisedBox.y * sy,
                           (kEmphasisedBox.x + kEmphasisedBox.width) * sx,
                           (kEmphasisedBox.y + kEmphasisedBox.height) * sy};
    // The floor of 1 keeps a screen size of zero from dividing by zero.
    const float texCoords[4] = {area[0] / std::max(GetScreenWidth(), 1), area[1] / std::max(GetScreenHeight(), 1),
                                area[2] / std::max(GetScreenWidth(), 1), area[3] / std::max(GetScreenHeight(), 1)};
    const float cx = centreX * sx;
    const float cy = centreY * sy;
    const float scaled[4] = {cx + (area[0] - cx) * scaleX, cy + (area[1] - cy) * scaleY, cx + (area[2] - cx) * scaleX,
                             cy + (area[3] - cy) * scaleY};
    // The shadow needs two more targets. If either cannot be had, `shadow` stays null and the
    // window is drawn without one.
    STaggedNode* faded = PlainTargetPool->Acquire(0);
    STaggedNode* blurred = faded != nullptr ? PlainTargetPool->Acquire(0) : nullptr;
    const zuno::CDX9Texture* shadow = nullptr;
    if (blurred != nullptr) {
        SScreenTargetDraw fade;
        fade.texture = target->payload;
        fade.target = faded->payload;
        const float whole[4] = {0, 0, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight())};
        std::copy(whole, whole + 4, fade.rect);
        const float unit[4] = {0, 0, 1, 1};
        std::copy(unit, unit + 4, fade.texRect);
        if (RenderTextureWithLerpFilter(fade, GetScreenShaderBinder(kScreenLerpFilterSlot), kShadowFade) != nullptr)
            shadow = RenderGaussianBlur(faded->payload, blurred->payload, faded->payload, kShadowBlur);
    }
    const float depth = LayerToDepth(kWindowLayer);
    device->Set2DShadingMode(kShadeTextured);
    device->SetAlphaBlendEnable(0, 1);
    if (shadow != nullptr) {
        // The shadow takes the scaled rectangle, so it grows with the window. It is drawn first so
        // that the window covers it.
        const float offset[4] = {scaled[0] + kShadowOffset * sx, scaled[1] + kShadowOffset * sy,
                                 scaled[2] + kShadowOffset * sx, scaled[3] + kShadowOffset * sy};
        device->SetTexture(0, shadow->GetRecord());
        device->DrawRectF(offset, texCoords, kWhite, depth);
    }
    device->SetTexture(0, target->payload->GetRecord());
    device->DrawRectF(scaled, texCoords, kWhite, depth);
    // The targets go back only once the draws that read them have reached the device.
    device->FlushImmediate();
    for (STaggedNode* node : {target, faded, blurred})
        if (node != nullptr) PlainTargetPool->Release(node->payload);
    // The shading mode, blending and texture were set on the device directly above, so what the 2D
    // cache remembers may no longer match.
    Invalidate2DStateCache();
}

// With `now` the frame is drawn at once into the bound target; otherwise it is queued on the
// window layer. `shown` may already be scaled down, so the sizes below must cope with a box
// smaller than its corners.
void C2DLayout::DrawFrame(const S2DBox& shown, bool now) {
    const std::int32_t corner = emphasised != 0 ? 64 : kFrameCorner;
    SNineSlice slice{};
    // The corners keep their size and the middle takes the rest: 1016 - 112 = 904 across for the
    // normal window. The emphasised one queued at a fifth is 209 by 35, which leaves 81 across and
    // 0 down.
    const std::int32_t middleWidth = std::max(shown.width - 2 * corner, 0);
    const std::int32_t middleHeight = std::max(shown.height - 2 * corner, 0);
    const std::int32_t widths[3] = {corner, kFrameEdge, corner};
    const std::int32_t heights[3] = {corner, kFrameEdge, corner};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The middle does not go below its own 8 pixels, even when the corners already fill
            // the box.
            slice.sizes[row * 3 + column][0] = column == 1 ? std::max(widths[1], middleWidth) : widths[column];
            slice.sizes[row * 3 + column][1] = row == 1 ? std::max(heights[1], middleHeight) : heights[row];
        }
    }
    const std::uint32_t white = kWhite;
    const std::int32_t image = emphasised != 0 ? 1 : 0;
    const float depth = LayerToDepth(kWindowLayer);
    if (now) {
        DrawSpriteBlended(shown, windowTexture, 0, 0, slice, &white, depth, image);
    } else {
        DrawNineSlice(windowTexture, shown, 0, 0, slice, &white, kWindowLayer, image);
    }
    if (emphasised == 0) return;
    // The jagged edges: tiles placed along the top and bottom by the window's own generator.
    SSizeEntry tile{};
    // At least 1, because it divides in the remainder below. At full size it is 1048 - 64 = 984.
    const std::int32_t freeLength = std::max(shown.width - 64, 1);
    for (std::int32_t edge = 0; edge < 2; ++edge) {
        const std::uint32_t tileImage = kJaggedTiles[edge];
        ReadSizeEntry(sizeTable, sizeTableBytes, static_cast<std::int32_t>(tileImage), &tile);
        for (std::int32_t k = 0; k < kJaggedTilesPerEdge; ++k) {
            // Computed in 64 bits, as the product can pass 32. The remainder keeps the state below
            // 2147483647: seed 3 and state 1 give 164 + 2457 = 2621. The state carries over from
            // tile to tile and from one draw to the next, so the tiles keep changing place.
            const std::int64_t next =
                (static_cast<std::int64_t>(decorationSeed + 161) * decorationState + 2457) % 2147483647;
            decorationState = static_cast<std::int32_t>(next < 0 ? -next : next);
            // The 32 pixel margin holds the tile's left edge off both ends: a state of 2621 at
            // full size gives 116 + 32 + 2621 % 984 = 801.
            const std::int32_t x = shown.x + 32 + decorationState % freeLength;
            // Edge 0 lies along the top; edge 1 is set back by the tile's height so it ends on the
            // bottom line.
            const std::int32_t y = edge == 0 ? shown.y : shown.y + shown.height - static_cast<std::int32_t>(tile.height);
            if (now) {
                const S2DBox at = {x, y, static_cast<std::int32_t>(tile.width), static_cast<std::int32_t>(tile.height)};
                const S2DBox source = {0, 0, static_cast<std::int32_t>(tile.width), static_cast<std::int32_t>(tile.height)};
                DrawSpriteAt(windowTexture, at, source, &white, depth, static_cast<std::int32_t>(tileImage), 1);
            } else {
                const S2DRect rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x) + tile.width,
                                      static_cast<float>(y) + tile.height};
                const float whole[4] = {0, 0, 1, 1};
                DrawSpriteUV(windowTexture, rect, whole, &white, kWindowLayer, static_cast<std::int32_t>(tileImage), 1);
            }
        }
    }
}

void C2DLayout::DrawText() {
    // Only what is typed shows: whole lines before the current one, and of the current one as much as the
    // speed has reached.
    const float speed = largeFont != 0 ? kLargeTypeSpeed : kTypeSpeed;
    // Line spacing is fixed by the font choice, not by the fitted size: the second line of normal
    // text lies at 592 + 30 = 622.
    const std::int32_t lineHeight = largeFont != 0 ? 42 : 30;
    CTextStyle style = SizedStyle(fittedSize);
    // Up to and including typedLines, the line being typed. Once that equals lineCount, every line
    // is drawn whole.
    for (std::int32_t i = 0; i < lineCount && i <= typedLines && i < kLineCount; ++i) {
        char shown[kTextBytes];
        CopyBounded(shown, sizeof shown, lines[i]);
        if (i == typedLines) {
            // Cut the current line where the reveal has got to.
            const float reach = speed * lineTime;
            // Finds the longest run of whole characters no wider than `reach`: if the first one,
            // two and three characters measure 20, 41 and 63, a reach of 50 keeps two.
            std::size_t keep = 0;
            std::int32_t width = 0;
            std::int32_t height = 0;
            const std::size_t length = std::strlen(shown);
            while (keep < length) {
                // Moves past the continuation bytes of a UTF-8 character, so the cut cannot fall
                // inside one.
                std::size_t next = keep + 1;
                while (next < length && (static_cast<unsigned char>(shown[next]) & 0xC0) == 0x80) ++next;
                char probe[kTextBytes];
                std::memcpy(probe, shown, next);
                probe[next] = '\0';
                MeasureAt(probe, fittedSize, &width, &height);
                if (static_cast<float>(width) > reach) break;
                keep = next;
            }
            shown[keep] = '\0';
        }
        DrawTextBlock(GetDrawingTextContext(), static_cast<float>(textX), static_cast<float>(textY + lineHeight * i),
                      shown, LayerToDepth(kTextLayer), kTextLayer, &style);
    }
}

void C2DLayout::DrawPlate() {
    // Stops at kSpeakerCount, the value for "no plate", before it is used as an index.
    if (currentSpeaker < 0 || currentSpeaker >= kSpeakerCount || languageFile == nullptr) return;
    const zuno::CDX9TexContext* plate = speakerPlates[currentSpeaker];
    const zuno::S_TEXTURE_RECORD* image = plate != nullptr ? plate->GetRecord(0) : nullptr;
    if (image == nullptr) return;
    const float x = kPlateX;
    const float y = kPlateY;
    // The plate is drawn at its picture's own size, taken as design pixels.
    const S2DRect rect = {x, y, x + static_cast<float>(image->width), y + static_cast<float>(image->height)};
    const float whole[4] = {0, 0, 1, 1};
    const std::uint32_t white = kWhite;
    DrawSpriteUV(plate, rect, whole, &white, kTextLayer, 0, 1);
}

// Drawn while the text is still typing too, but at rest; it moves once `finished` is set. In auto
// mode another atlas entry is used, the arrow keeps still and the auto picture is added.
void C2DLayout::DrawArrow() {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(autoIndicator != 0 ? kArrowAutoEntry : kArrowEntry);
    const S2DBox source = {entry.x, entry.y, entry.width, entry.height};
    const std::uint32_t white = kWhite;
    // A copy to shift. The sine plus 1, times 4, lifts it by 0 to 8 pixels once a second:
    // arrowTime 0 gives 4, a quarter second gives 8, three quarters give 0.
    S2DBox box = kArrowBox;
    if (finished != 0 && autoIndicator == 0)
        box.y -= static_cast<std::int32_t>((std::sin(2.0f * kPi * arrowTime) + 1.0f) * 4.0f);
    DrawSpriteInRect(atlas.texture, box, source, &white, kTextLayer, 0, 1);
    if (autoIndicator != 0) DrawAutoIndicator(kAutoIndicatorX, kAutoIndicatorY);
}

void C2DLayout::DrawAutoIndicator(std::int32_t x, std::int32_t y) {
    SSizeEntry size{64, 32};
    if (!ReadSizeEntry(sizeTable, sizeTableBytes, static_cast<std::int32_t>(kAutoIndicatorImage), &size) ||
        size.width == 0) {
        size = {64, 32};
    }
    const S2DRect rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 64),
                          static_cast<float>(y + 32)};
    const float whole[4] = {0, 0, 1, 1};
    const std::uint32_t white = kWhite;
    DrawSpriteUV(windowTexture, rect, whole, &white, kTextLayer, static_cast<std::int32_t>(kAutoIndicatorImage), 1);
}

void C2DLayout::DrawCaption() {
    const float alpha = CaptionAlpha();
    if (alpha <= 0.0f || windowTexture == nullptr) return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    MeasureAt(kCaptionText, kCaptionSize, &width, &height);
    // Fading and sliding go together: at alpha 0.5 the caption is 12 pixels to the right of its
    // place, at 1 it has arrived, and on fading out it slides back the same way.
    const std::int32_t slide = static_cast<std::int32_t>((1.0f - alpha) * kCaptionSlide);
    // The extra 32 is 16 pixels on either side of the text, which is drawn 16 in from the left
    // below.
    const S2DBox frame = {captionX + slide, captionY, width + 32, kCaptionHeight};
    SSizeEntry size{};
    ReadSizeEntry(sizeTable, sizeTableBytes, static_cast<std::int32_t>(kCaptionImage), &size);
    const S2DBox source = {0, 0, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)};
    // Two caps of 16 are left as they are and the part between them fills the frame. A picture 80
    // wide is split into parts starting at 0, 16 and 64 with lengths 16, 48 and 16.
    const std::int32_t middle = std::max(static_cast<std::int32_t>(size.width) - 2 * kCaptionCap, 0);
    SSliceSegments segments{};
    segments.segments[0][0] = 0;
    segments.segments[0][1] = kCaptionCap;
    segments.segments[0][2] = static_cast<std::int32_t>(size.height);
    segments.segments[1][0] = kCaptionCap;
    segments.segments[1][1] = middle;
    segments.segments[1][2] = static_cast<std::int32_t>(size.height);
    segments.segments[2][0] = kCaptionCap + middle;
    segments.segments[2][1] = kCaptionCap;
    segments.segments[2][2] = static_cast<std::int32_t>(size.height);
    const std::uint32_t color = WithAlpha(kWhite, alpha);
    DrawStretchedSprite(frame, windowTexture, source, segments, &color, kWindowLayer, static_cast<std::int32_t>(kCaptionImage));
    CTextContext* context = GetDrawingTextContext();
    CTextStyle style = SizedStyle(kCaptionSize);
    // Derived from the same alpha as the frame's colour, so text and frame fade together.
    style.alpha = static_cast<std::int32_t>(alpha * 255.0f);
    style.applyMask |= CTextStyle::kApplyAlpha;
    DrawTextBlock(context, static_cast<float>(frame.x + 16), static_cast<float>(frame.y + 12), kCaptionText,
                  LayerToDepth(kTextLayer), kTextLayer, &style);
}

// Can be called repeatedly, since each pointer is cleared after it is freed. The allocator stays
// set, and the files freed here came from it.
void C2DLayout::Unload() {
    if (tableFile != nullptr) allocator->Free(tableFile);
    tableFile = nullptr;
    tableBytes = 0;
    messageCount = 0;
    // The entries point into the table just freed.
    std::fill(std::begin(messages), std::end(messages), nullptr);
    textSet = 0;
    open = 0;
    lastMessage = 0;
    hasVoice = 0;
    finished = 0;
    ReleaseTextures();
}

// Besides the textures, this empties the speaker list and restarts the typing, so speakers must be
// added again before LoadSpeakerPlates has anything to load.
void C2DLayout::ReleaseTextures() {
    for (zuno::CDX9TexContext*& plate : speakerPlates) {
        if (plate != nullptr) plate->Release();
        plate = nullptr;
    }
    if (windowTexture != nullptr) windowTexture->Release();
    windowTexture = nullptr;
    if (sizeTable != nullptr) allocator->Free(sizeTable);
    sizeTable = nullptr;
    sizeTableBytes = 0;
    if (languageFile != nullptr) allocator->Free(languageFile);
    languageFile = nullptr;
    // Resets to "no speaker", since the plate it referred to is gone.
    currentSpeaker = kSpeakerCount;
    std::fill(std::begin(speakerList), std::end(speakerList), static_cast<std::int16_t>(kSpeakerCount));
    speakerListCount = 0;
    ResetTyping();
}
