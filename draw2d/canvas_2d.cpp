/*
 * Draws 2D windows, panels and speech balloons whose shapes are cut out with the stencil buffer.
 * CreateCanvas loads the frame images, the tail sizes and the canvas picture into one shared
 * object, which GetCanvas hands out until ReleaseCanvas. Panels follow one path: BeginClipWindow
 * marks the visible area in the stencil, DrawClippedImage draws where the mark allows it,
 * ClearClipWindow resets the stencil, and DrawOutline adds the border. The order matters, since a
 * balloon's outline writes its own stencil shape. Shader effects come from a separately registered
 * service, and drawing goes on without them when there is none.
 */
#include "draw2d/canvas_2d.h"

#include <algorithm>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "draw2d/canvas_shader_service.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/size_table_format.h"
#include "draw2d/tagged_pool.h"

namespace {

// Null before CreateCanvas, after ReleaseCanvas and after a failed creation.
C2DCanvas* g_canvas = nullptr;
// Not owned: nothing here releases it, and it may be null, so each use tests it first.
ICanvasShaderService* g_shaders = nullptr;

// Plain 2D drawing again after a pass of the service (or with none registered, no pixel program).
void EndShaderPass(zuno::CDX9GraphicsDevice* device) {
    if (g_shaders != nullptr) {
        g_shaders->EndPass();
    } else {
        device->SetPixelShader(nullptr);
    }
}

// The device's compare and stencil-operation indices.
constexpr std::uint32_t kCompareLessEqual = 3;
constexpr std::uint32_t kCompareGreater = 4;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kStencilKeep = 0;
constexpr std::uint32_t kStencilReplace = 2;
// Marks pixels as outside the window. Pictures are drawn with this as the reference and a
// greater-than test: 128 > 0 passes, so 0 means visible, while 128 > 128 fails and hides the
// pixel.
constexpr std::uint32_t kStencilOutside = 128;
constexpr std::uint32_t kStencilMask = 255;
// 2D shading modes: vertex colour only, texture times vertex colour.
constexpr std::uint32_t kShadeFlat = 0;
constexpr std::uint32_t kShadeTextured = 3;

// Panels, frames and the canvas are drawn at the depth of this layer; shapes meant for the stencil
// alone use kStencilDepth.
constexpr std::int32_t kVisibleLayer = 5;
constexpr float kStencilDepth = 0.0f;
// The inset and the strip width are in design units and are multiplied by ScaleX or ScaleY before
// use.
constexpr float kClipInset = 4.0f;
constexpr float kStripWidth = 8.0f;
constexpr float kWhole[4] = {0, 0, 1, 1};
// A top-anchored window reaches this far above the screen.
constexpr float kAnchoredTop = -20.0f;
// Rendered panels borrow a target of the plain pool, whose nodes all carry this tag.
constexpr std::int32_t kRenderedPanelTag = 0;
// A rendered balloon's window is narrowed by these fractions of its width or height on both sides.
constexpr float kRenderedMargin = 0.05f;
constexpr float kRenderedNarrowMargin = 0.25f;
// Tails kept by a top-anchored window: those on the right edge and below when the window lies left of the
// screen centre, else those on the left edge and below.
constexpr std::uint32_t kAnchoredLeftHalfTails = 0xFFC9;
// The first mask clears 0x002, 0x004, 0x010 and 0x020, the second 0x004, 0x008, 0x010 and 0x080.
// Both drop the two top tails, as the window runs off the top of the screen.
constexpr std::uint32_t kAnchoredRightHalfTails = 0xFF63;

// Frame texture images.
constexpr std::uint32_t kSideTailMaskImage = 3;
constexpr std::uint32_t kTopTailMaskImage = 4;
constexpr std::uint32_t kSideTailImage = 5;
// Images 3 to 6 must stay consecutive, because CreateCanvas walks from the side mask to this one
// to set their clamping.
constexpr std::uint32_t kTopTailImage = 6;
constexpr std::uint32_t kStripImage = 7;
// Sampler address index 1 (clamp) for u and v, in the low two groups of the address word.
constexpr std::uint16_t kAddressClampUV = 0x11;
// Covers the u and v groups, four bits each; the rest of the address word is kept.
constexpr std::uint16_t kAddressUVMask = 0xFF;

// Inset bits per side: left, top, right, bottom.
constexpr std::uint32_t kNoInset[4] = {0x400, 0x800, 0x1000, 0x2000};
// Tails per edge that leave out its border strip: left, top, right, bottom.
constexpr std::uint32_t kEdgeTails[4] = {0x022, 0x014, 0x088, 0x140};

// Tail corners: bit, side (true) or top tail, right corner, bottom corner.
struct STailCorner {
    // Must be different for each corner, because DrawTails finds a corner again by its bit.
    std::uint32_t bit;
    bool side;
    bool right;
    bool bottom;
};
// TailRects emits rectangles in this order. Its callers' arrays have to hold eight entries, one
// for each corner listed here.
constexpr STailCorner kTailCorners[8] = {{0x002, true, false, false},  {0x008, true, true, false},
                                         {0x020, true, false, true},   {0x080, true, true, true},
                                         {0x004, false, false, false}, {0x010, false, true, false},
                                         {0x040, false, false, true},  {0x100, false, true, true}};

// Asked for at each use instead of being stored. The result can be null, which the drawing methods
// test before they touch any state.
zuno::CDX9GraphicsDevice* Device() {
    return zuno::CDX9GraphicsDevice::GetDevice();
}

const zuno::S_TEXTURE_RECORD* Image(const zuno::CDX9TexContext* texture, std::uint32_t index) {
    return texture != nullptr ? texture->GetRecord(index) : nullptr;
}

// A null image draws a plain rectangle in the given colour, and null texture coordinates mean the
// whole image. Rectangles are left, top, right, bottom.
void DrawRect(zuno::CDX9GraphicsDevice* device, const float* rect, const float* texCoords,
              const zuno::S_TEXTURE_RECORD* image, std::uint32_t color, float depth) {
    device->SetTexture(0, image);
    device->Set2DShadingMode(image != nullptr ? kShadeTextured : kShadeFlat);
    device->DrawRectF(rect, texCoords != nullptr ? texCoords : kWhole, color, depth);
}

// Colour and depth writes go off together, so that stencil-only shapes leave the depth of later 2D alone.
void SetColorAndDepthWrites(zuno::CDX9GraphicsDevice* device, std::uint8_t enable) {
    device->SetColorWriteEnable(0, enable, enable);
    device->SetDepthWriteEnable(enable);
}

// Relies on the caller having enabled the stencil with the replace operation and having turned
// colour and depth writes off. The comparison is set to always pass, so the whole rectangle takes
// the value. The value also stays behind as the reference for later draws.
void WriteStencil(zuno::CDX9GraphicsDevice* device, const float* rect, std::uint32_t value) {
    device->SetStencilFunc(kCompareAlways, value, kStencilMask);
    DrawRect(device, rect, nullptr, nullptr, k2DWhite, kStencilDepth);
}

// Back buffer pixels per design unit: on a back buffer twice the design width, an inset of 4
// becomes 8 pixels.
float ScaleX() {
    return Get2DBackBuffer().width / kDesignWidth;
}

float ScaleY() {
    return Get2DBackBuffer().height / kDesignHeight;
}

}  // namespace

// Reads one width and height pair from a table that starts with its entry count. False means the
// table itself is malformed. An index outside the table is no error and leaves the entry at zero.
bool ReadSizeEntry(const std::uint8_t* image, std::uint32_t size, std::int32_t index, SSizeEntry* entry) {
    *entry = {0, 0};
    zuno::CByteReader head(image, size);
    const std::uint32_t count = head.ReadU32();
    // The size is tested before the subtraction, which would wrap around on a table shorter than
    // its head. Dividing the space left, instead of multiplying the count, keeps a huge count from
    // overflowing. With room for three entries, a count of 4 is refused.
    if (head.HasError() || size < kSizeTableHeadBytes ||
        count > (size - kSizeTableHeadBytes) / kSizeTableEntryBytes) {
        return false;
    }
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return true;
    // The second reader ends at the last declared entry, so bytes that follow the table are
    // ignored.
    const std::uint32_t used = kSizeTableHeadBytes + kSizeTableEntryBytes * count;
    zuno::CByteReader entries(image, used);
    entries.Skip(kSizeTableHeadBytes + kSizeTableEntryBytes * static_cast<std::uint32_t>(index));
    entry->width = entries.ReadU32();
    entry->height = entries.ReadU32();
    return !entries.HasError();
}

// Returns 1 when the canvas exists or has been made, and 0 when memory or a needed file is
// missing. If a canvas already exists it is kept, and the allocator passed in is not used.
int CreateCanvas(zuno::IMemoryAllocator* allocator) {
    if (g_canvas != nullptr) return 1;
    C2DCanvas* canvas = NewGameObject<C2DCanvas>(allocator);
    if (canvas == nullptr) return 0;
    // Published before the files are loaded, because ReleaseCanvas works on this pointer and is
    // what cleans up when a load fails below.
    g_canvas = canvas;
    canvas->allocator = allocator;
    canvas->frameTexture = LoadTextureFile(kCanvasFrameTextureFileId);
    canvas->sizeTable =
        static_cast<std::uint8_t*>(LoadFileById(kCanvasSizeTableFileId, allocator, &canvas->sizeTableBytes));
    canvas->canvasTexture = LoadTextureFile(kCanvasTextureFileId);
    SSizeEntry side{};
    SSizeEntry top{};
    const bool read = canvas->sizeTable != nullptr &&
                      ReadSizeEntry(canvas->sizeTable, canvas->sizeTableBytes, 0, &side) &&
                      ReadSizeEntry(canvas->sizeTable, canvas->sizeTableBytes, 1, &top);
    const zuno::S_TEXTURE_RECORD* sideImage = Image(canvas->frameTexture, 0);
    const zuno::S_TEXTURE_RECORD* topImage = Image(canvas->frameTexture, 1);
    // The test of the last frame image stands for those before it, whose records are used below
    // without a test of their own.
    if (!read || Image(canvas->frameTexture, kCanvasFrameImageCount - 1) == nullptr ||
        Image(canvas->canvasTexture, 0) == nullptr) {
        ReleaseCanvas();
        return 0;
    }
    // Has to follow the loading, since Init derives its scales from the size of the canvas
    // picture.
    canvas->Init(0);
    // The tail shapes are drawn mirrored and reach the images' edges: repeating them would bleed the far edge
    // in.
    for (std::uint32_t i = kSideTailMaskImage; i <= kTopTailImage; ++i) {
        // A reference into the texture's own record, so the clamping applies to later draws with
        // this image.
        zuno::S_SAMPLER_RECORD& sampler = canvas->frameTexture->GetRecord(i)->sampler;
        // Replaces the low byte only: 0x1234 would become 0x1211.
        sampler.addressWord =
            static_cast<std::uint16_t>((sampler.addressWord & ~kAddressUVMask) | kAddressClampUV);
    }
    canvas->sideTailWidth = static_cast<float>(side.width);
    canvas->sideTailHeight = static_cast<float>(side.height);
    canvas->topTailWidth = static_cast<float>(top.width);
    canvas->topTailHeight = static_cast<float>(top.height);
    // The part of the image that the tail covers: a tail 48 wide in an image 64 wide gives 0.75.
    // Measured on images 0 and 1, the boxes are also used to draw images 3 to 6, which therefore
    // need the same layout.
    const float sideBox[4] = {0, 0, canvas->sideTailWidth / sideImage->width,
                              canvas->sideTailHeight / sideImage->height};
    const float topBox[4] = {0, 0, canvas->topTailWidth / topImage->width,
                             canvas->topTailHeight / topImage->height};
    std::copy(std::begin(sideBox), std::end(sideBox), canvas->sideTailTex);
    std::copy(std::begin(topBox), std::end(topBox), canvas->topTailTex);
    return 1;
}

// Also called on a half-built canvas, so each resource is tested by itself. Calling it without a
// canvas does nothing.
void ReleaseCanvas() {
    C2DCanvas* canvas = g_canvas;
    if (canvas == nullptr) return;
    if (canvas->balloonTexture != nullptr) canvas->balloonTexture->Release();
    // Freed through the canvas's allocator, so a balloon size table must have been loaded with
    // that allocator, as LoadFile does.
    if (canvas->balloonSizeTable != nullptr) canvas->allocator->Free(canvas->balloonSizeTable);
    if (canvas->canvasTexture != nullptr) canvas->canvasTexture->Release();
    if (canvas->frameTexture != nullptr) canvas->frameTexture->Release();
    if (canvas->sizeTable != nullptr) canvas->allocator->Free(canvas->sizeTable);
    g_canvas = nullptr;
    DeleteGameObject(canvas, canvas->allocator);
}

C2DCanvas* GetCanvas() {
    return g_canvas;
}

// Takes a snapshot of the screen size, so the rectangle does not follow a later change until Init
// runs again.
void C2DCanvas::Init(std::int32_t canvasId) {
    id = canvasId;
    const float rect[4] = {0, 0, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight())};
    std::copy(std::begin(rect), std::end(rect), screen);
    std::copy(std::begin(kWhole), std::end(kWhole), texRange);
    const zuno::S_TEXTURE_RECORD* image = Image(canvasTexture, 0);
    // How often the canvas picture repeats across the design width: a design width 2.5 times the
    // picture's gives 2.5. A missing or empty picture gives 0, which avoids dividing by zero.
    inverseScaleX = image != nullptr && image->width != 0 ? kDesignWidth / image->width : 0;
    inverseScaleY = image != nullptr && image->height != 0 ? kDesignHeight / image->height : 0;
}

// Turns the tail bits into rectangles that lie inside the window, each against its own corner. The
// caller provides room for eight. With a right edge at 600 and a tail 40 wide, a right-hand tail
// spans 560 to 600.
void C2DCanvas::TailRects(const float* rect, std::uint32_t flags, float (*rects)[4], std::uint32_t* bits,
                          std::int32_t* count) const {
    *count = 0;
    for (const STailCorner& corner : kTailCorners) {
        if ((flags & corner.bit) == 0) continue;
        const float w = (corner.side ? sideTailWidth : topTailWidth) * ScaleX();
        const float h = (corner.side ? sideTailHeight : topTailHeight) * ScaleY();
        const float x0 = corner.right ? rect[2] - w : rect[0];
        const float y0 = corner.bottom ? rect[3] - h : rect[1];
        float* out = rects[*count];
        out[0] = x0;
        out[1] = y0;
        out[2] = x0 + w;
        out[3] = y0 + h;
        bits[(*count)++] = corner.bit;
    }
}

// Leaves the stencil, blend and shader state as the caller set it, so the same shapes serve as
// mask, as stencil window and as visible tails. The caller must already have tested the device.
void C2DCanvas::DrawTails(const float* rect, std::uint32_t flags, std::uint32_t sideImage,
                          std::uint32_t topImage, float depth) {
    zuno::CDX9GraphicsDevice* device = Device();
    float rects[8][4];
    std::uint32_t bits[8];
    std::int32_t count = 0;
    TailRects(rect, flags, rects, bits, &count);
    for (std::int32_t i = 0; i < count; ++i) {
        // The search cannot miss, because the bits were copied out of this same table by
        // TailRects.
        const STailCorner& corner = *std::find_if(std::begin(kTailCorners), std::end(kTailCorners),
                                                  [&](const STailCorner& c) { return c.bit == bits[i]; });
        // With a box of 0, 0, 0.75, 0.5, a bottom-right tail runs from u 0.75 down to 0 and from v
        // 0.5 down to 0.
        const float* box = corner.side ? sideTailTex : topTailTex;
        // The images show the top-left tail; the other corners mirror it.
        const float texCoords[4] = {corner.right ? box[2] : box[0], corner.bottom ? box[3] : box[1],
                                    corner.right ? box[0] : box[2], corner.bottom ? box[1] : box[3]};
        DrawRect(device, rects[i], texCoords, Image(frameTexture, corner.side ? sideImage : topImage),
                 k2DWhite, depth);
    }
}

// With clear set, drawing is let through inside the window and blocked elsewhere. Without it, the
// window itself is blocked and the rest of the stencil stays as it was. Follow it with
// ClearClipWindow once the clipped draws are done.
void C2DCanvas::BeginClipWindow(const float* rect, std::uint32_t flags, bool clear) {
    const float insetX = kClipInset * ScaleX();
    const float insetY = kClipInset * ScaleY();
    // Each side moves in by the inset unless its bit is set: at scale 1 a left edge at 100 becomes
    // 104, or stays at 100 with bit 0x400.
    const float window[4] = {rect[0] + ((flags & kNoInset[0]) != 0 ? 0 : insetX),
                             rect[1] + ((flags & kNoInset[1]) != 0 ? 0 : insetY),
                             rect[2] - ((flags & kNoInset[2]) != 0 ? 0 : insetX),
                             rect[3] - ((flags & kNoInset[3]) != 0 ? 0 : insetY)};
    MaskWindow(rect, window, flags, clear);
}

// Paints the stencil in layers, later writes replacing earlier ones: the whole screen as outside
// if asked, then the window, then the tail masks. The tails get the opposite value to the window,
// so they cut their shape back out of its corners. They are placed against the outer rectangle,
// not the inset window.
void C2DCanvas::MaskWindow(const float* rect, const float* window, std::uint32_t flags, bool clear) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    SetColorAndDepthWrites(device, 0);
    device->SetStencilEnable(1);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);
    if (clear) WriteStencil(device, screen, kStencilOutside);
    WriteStencil(device, window, clear ? 0 : kStencilOutside);
    WriteTailMasks(rect, flags, clear ? kStencilOutside : 0);
    SetColorAndDepthWrites(device, 1);
    // This switches off only the test. The marks stay in the stencil for the draws that follow.
    device->SetStencilEnable(0);
}

// Opens the window upwards past the top of the screen, so the top of the rectangle has no effect
// on the clipping. The bottom is inset whatever its bit says.
void C2DCanvas::MaskTopAnchoredWindow(const float* rect, std::uint32_t flags) {
    const float insetX = kClipInset * ScaleX();
    const float window[4] = {rect[0] + ((flags & kNoInset[0]) != 0 ? 0 : insetX), kAnchoredTop,
                             rect[2] - ((flags & kNoInset[2]) != 0 ? 0 : insetX),
                             rect[3] - kClipInset * ScaleY()};
    // Compares twice the window's centre with the screen width, which avoids a division. On a
    // screen 1280 wide, a window from 100 to 500 gives 600 and counts as left of the centre.
    const std::uint32_t kept =
        flags & (rect[0] + rect[2] < screen[2] ? kAnchoredLeftHalfTails : kAnchoredRightHalfTails);
    MaskWindow(rect, window, kept, true);
}

// Depends on the stencil operations and switched-off colour writes that MaskWindow has set up.
// Without any tail bit it draws nothing.
void C2DCanvas::WriteTailMasks(const float* rect, std::uint32_t flags, std::uint32_t value) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr || (flags & (kCanvasSideTails | kCanvasTopTails)) == 0) return;
    device->SetStencilFunc(kCompareAlways, value, kStencilMask);
    DrawTails(rect, flags, kSideTailMaskImage, kTopTailMaskImage, kStencilDepth);
}

void C2DCanvas::DrawStencilClippedRect(const float* rect, const float* texCoords,
                                       const zuno::CDX9TexContext* texture, std::uint32_t color,
                                       float depth) {
    DrawClippedImage(rect, texCoords, Image(texture, 0), color, depth);
}

void C2DCanvas::DrawStencilClippedImage(const float* rect, const float* texCoords,
                                        const zuno::S_TEXTURE_RECORD* image, std::uint32_t color, float depth) {
    DrawClippedImage(rect, texCoords, image, color, depth);
}

// Draws where the stencil holds less than 128 and changes none of it, so several pictures can
// share one window. A null image fills the window with the colour, which DrawTintedPanel uses for
// its tint.
void C2DCanvas::DrawClippedImage(const float* rect, const float* texCoords,
                                 const zuno::S_TEXTURE_RECORD* image, std::uint32_t color, float depth) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    device->SetStencilEnable(1);
    device->SetStencilFunc(kCompareGreater, kStencilOutside, kStencilMask);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
    DrawRect(device, rect, texCoords, image, color, depth);
    device->SetStencilEnable(0);
}

// Sets the stencil of the whole screen back to 0, which lets clipped draws through everywhere.
// DrawBackdropAroundWindows starts from this state, because it blocks out its windows without
// clearing first.
void C2DCanvas::ClearClipWindow() {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    SetColorAndDepthWrites(device, 0);
    device->SetStencilEnable(1);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);
    WriteStencil(device, screen, 0);
    SetColorAndDepthWrites(device, 1);
    device->SetStencilEnable(0);
}

// Draws up to four border strips just inside the rectangle. Both directions use the horizontal
// scale, which gives the strips the same thickness in pixels on all four sides.
void C2DCanvas::DrawWindowFrame(const float* rect, std::uint32_t flags) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    device->SetColorWriteEnable(0, 1, 1);
    device->SetAlphaBlendEnable(0, 1);
    const float strip = kStripWidth * ScaleX();
    const float strips[4][4] = {{rect[0], rect[1], rect[0] + strip, rect[3]},
                                {rect[0], rect[1], rect[2], rect[1] + strip},
                                {rect[2] - strip, rect[1], rect[2], rect[3]},
                                {rect[0], rect[3] - strip, rect[2], rect[3]}};
    const zuno::S_TEXTURE_RECORD* image = Image(frameTexture, kStripImage);
    // The shader gets the size of one texel, 1/width and 1/height, so an image without a size has
    // to be skipped.
    if (image != nullptr && image->width != 0 && image->height != 0 && g_shaders != nullptr)
        g_shaders->BindBorderStrip(1.0f / image->width, 1.0f / image->height);
    for (int edge = 0; edge < 4; ++edge) {
        // An edge that carries a tail gets no strip: 0x002 or 0x020 leaves out the left one, 0x004
        // or 0x010 the top one.
        if ((flags & kEdgeTails[edge]) != 0) continue;
        DrawRect(device, strips[edge], kWhole, image, k2DWhite, LayerToDepth(kVisibleLayer));
    }
    EndShaderPass(device);
}

// Builds the balloon's shape in the stencil from the window and its tails, then draws tails and
// border strips in colour. It overwrites any clip window in place and leaves the stencil cleared.
void C2DCanvas::DrawBalloonOutline(const float* rect, std::uint32_t flags) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    SetColorAndDepthWrites(device, 0);
    device->SetStencilEnable(1);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);
    WriteStencil(device, screen, kStencilOutside);
    // The 0 written here is still the reference value when DrawTails runs next, which is how the
    // tails join the visible area.
    WriteStencil(device, rect, 0);
    // The tails join the window in the stencil, then show in colour where it lets them.
    DrawTails(rect, flags, kSideTailImage, kTopTailImage, kStencilDepth);
    SetColorAndDepthWrites(device, 1);
    // From here on the stencil is only tested: colour appears where the window or a tail has
    // written 0.
    device->SetStencilFunc(kCompareGreater, kStencilOutside, kStencilMask);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
    if (g_shaders != nullptr) g_shaders->ApplyBalloonPass();
    DrawTails(rect, flags, kSideTailImage, kTopTailImage, LayerToDepth(kVisibleLayer));
    device->SetDepthFunc(kCompareLessEqual);
    // No EndShaderPass is needed in this method, because DrawWindowFrame ends the balloon's pass
    // when it returns to plain drawing.
    DrawWindowFrame(rect, flags);
    // The less-equal test is for the border strips alone; later 2D drawing gets back the test that
    // always passes.
    device->SetDepthFunc(kCompareAlways);
    ClearClipWindow();
}

// The no-outline flag wins over the others. A plain window gets border strips only, any other the
// full balloon outline with tails.
void C2DCanvas::DrawOutline(const float* rect, std::uint32_t flags) {
    if ((flags & kCanvasNoOutline) != 0) return;
    if ((flags & kCanvasPlain) != 0) {
        DrawWindowFrame(rect, flags);
    } else {
        DrawBalloonOutline(rect, flags);
    }
}

void C2DCanvas::DrawPanel(const float* rect, const float* texCoords, std::uint32_t flags,
                          const zuno::CDX9TexContext* picture, const zuno::CDX9TexContext* overlay,
                          std::uint32_t color) {
    DrawPanelImage(rect, texCoords, flags, Image(picture, 0), overlay, color);
}

// The shared path of the panels that show a picture. The stencil is cleared before the outline,
// which would otherwise meet the marks of the clip window.
void C2DCanvas::DrawPanelImage(const float* rect, const float* texCoords, std::uint32_t flags,
                               const zuno::S_TEXTURE_RECORD* picture, const zuno::CDX9TexContext* overlay,
                               std::uint32_t color) {
    BeginClipWindow(rect, flags, true);
    DrawClippedImage(rect, texCoords, picture, color, LayerToDepth(kVisibleLayer));
    // The overlay is stretched over the whole screen and shows only inside the window, so its
    // pattern stays fixed to the screen wherever the panel lies.
    if (overlay != nullptr)
        DrawStencilClippedRect(screen, kWhole, overlay, k2DWhite, LayerToDepth(kVisibleLayer));
    ClearClipWindow();
    DrawOutline(rect, flags);
}

// Draws the picture in white through the colour filter, then lays the colour over it as a flat
// rectangle in the same clip window. How strongly the tint covers the picture thus depends on the
// colour's own alpha.
void C2DCanvas::DrawTintedPanel(const float* rect, const float* texCoords, std::uint32_t flags,
                                const zuno::CDX9TexContext* picture, float strength, std::uint32_t color) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    BeginClipWindow(rect, flags, true);
    if (g_shaders != nullptr) g_shaders->ApplyColorFilter(strength);
    DrawClippedImage(rect, texCoords, Image(picture, 0), k2DWhite, LayerToDepth(kVisibleLayer));
    // The tint lies over the filtered picture unfiltered.
    EndShaderPass(device);
    DrawClippedImage(rect, nullptr, nullptr, color, LayerToDepth(kVisibleLayer));
    ClearClipWindow();
    DrawOutline(rect, flags);
}

// Lays a larger piece of canvas first and the normal panel on top, so the canvas shows as a
// margin. The margins are left, top, right, bottom and grow outwards: a left edge at 100 with a
// margin of 10 starts at 90.
void C2DCanvas::DrawPanelWithMargin(const float* rect, const float* texCoords, std::uint32_t flags,
                                    const zuno::CDX9TexContext* picture, const float* margins,
                                    const zuno::CDX9TexContext* overlay) {
    const float area[4] = {rect[0] - margins[0], rect[1] - margins[1], rect[2] + margins[2],
                           rect[3] + margins[3]};
    // Scales the repeats to the size of the area, so the canvas pattern keeps its size on screen.
    // An area half the screen wide with a scale of 2.5 ends at 1.25. The lower bound of 1 prevents
    // a division by zero when the screen rectangle is empty.
    const float areaTexCoords[4] = {texRange[0], texRange[1],
                                    (area[2] - area[0]) * inverseScaleX / std::max(screen[2], 1.0f),
                                    (area[3] - area[1]) * inverseScaleY / std::max(screen[3], 1.0f)};
    BeginClipWindow(area, flags, true);
    DrawStencilClippedRect(area, areaTexCoords, canvasTexture, k2DWhite, LayerToDepth(kVisibleLayer));
    ClearClipWindow();
    DrawPanel(rect, texCoords, flags, picture, overlay, k2DWhite);
}

// Draws without a clip window and first removes any pixel shader, so an effect left from an
// earlier draw cannot colour the canvas.
void C2DCanvas::DrawCanvas(const float* rect, const float* texCoords) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    device->SetPixelShader(nullptr);
    DrawRect(device, rect, texCoords, Image(canvasTexture, 0), k2DWhite, LayerToDepth(kVisibleLayer));
}

// Uses the same scaling as the margin of DrawPanelWithMargin, so the pattern matches between
// panels of different sizes.
void C2DCanvas::DrawCanvasPanel(const float* rect, std::uint32_t flags) {
    const float texCoords[4] = {texRange[0], texRange[1],
                                (rect[2] - rect[0]) * inverseScaleX / std::max(screen[2], 1.0f),
                                (rect[3] - rect[1]) * inverseScaleY / std::max(screen[3], 1.0f)};
    DrawPanel(rect, texCoords, flags, canvasTexture, nullptr, k2DWhite);
}

// Zooms by cutting the texture range evenly on both sides while the rectangle keeps its size. With
// a range of 0 to 1, a zoom of 0.8 shows 0.1 to 0.9, and 1 shows the whole range.
void C2DCanvas::DrawZoomedCanvas(float zoom, const float* rect) {
    const float cutU = (texRange[2] - texRange[0]) * (1.0f - zoom) / 2;
    const float cutV = (texRange[3] - texRange[1]) * (1.0f - zoom) / 2;
    const float texCoords[4] = {texRange[0] + cutU, texRange[1] + cutV, texRange[2] - cutU,
                                texRange[3] - cutV};
    DrawCanvas(rect, texCoords);
}

// Cuts one picture into several panels with gaps between them: stacked downwards when there are
// side tails, side by side when there are only top or bottom tails. Without tails, with a count
// below 1 or with an empty rectangle it draws nothing.
void C2DCanvas::DrawSplitPanels(const float* rect, const float* range, std::uint32_t flags,
                                const zuno::S_TEXTURE_RECORD* picture, std::uint32_t color, std::int32_t count,
                                float gap) {
    const bool side = (flags & kCanvasSideTails) != 0;
    if ((!side && (flags & kCanvasTopTails) == 0) || count < 1) return;
    const float l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    const float width = r - l;
    const float height = b - t;
    if (width <= 0 || height <= 0) return;
    const float w = (side ? sideTailWidth : topTailWidth) * ScaleX();
    const float h = (side ? sideTailHeight : topTailHeight) * ScaleY();
    const float span = side ? height : width;
    // Length of one band after the gaps are taken out. A span of 320 with three bands and a gap of
    // 10 gives (320 - 20) / 3 = 100, so the bands start at 0, 110 and 220.
    const float d = (span - gap * static_cast<float>(count - 1)) / static_cast<float>(count);
    for (std::int32_t k = 0; k < count; ++k) {
        const float start = (side ? t : l) + static_cast<float>(k) * (d + gap);
        const float end = start + d;
        float band[4];
        if (side) {
            // Each band's sides follow the slant of the side tails, w across for h down.
            const float slant = h != 0 ? w / h : 0;
            // The tail's corner decides which end of the slope the distance is measured from. With
            // a slope of 0.5 and the top-left tail set, a band starting 110 below the top moves
            // its left edge in by 55. Without that tail, a band ending 100 above the bottom moves
            // it in by 50.
            band[0] = (flags & 0x002) != 0 ? l + (start - t) * slant : l + (b - end) * slant;
            band[2] = (flags & 0x008) != 0 ? r - (start - t) * slant : r - (b - end) * slant;
            band[1] = start;
            band[3] = end;
        } else {
            // The same slope turned round, h down for w across. The top edge depends on the
            // top-left tail and the bottom edge on the bottom-left one.
            const float slant = w != 0 ? h / w : 0;
            band[1] = (flags & 0x004) != 0 ? t + (start - l) * slant : t + (r - end) * slant;
            band[3] = (flags & 0x040) != 0 ? b - (start - l) * slant : b - (r - end) * slant;
            band[0] = start;
            band[2] = end;
        }
        // Each band shows the part of the picture that lies under it, so the picture runs on
        // across the gaps. In a span of 320, a band from 110 to 210 takes 0.34375 to 0.65625 of
        // the range.
        const float texCoords[4] = {range[0] + (range[2] - range[0]) * (band[0] - l) / width,
                                    range[1] + (range[3] - range[1]) * (band[1] - t) / height,
                                    range[0] + (range[2] - range[0]) * (band[2] - l) / width,
                                    range[1] + (range[3] - range[1]) * (band[3] - t) / height};
        BeginClipWindow(band, flags, true);
        DrawClippedImage(band, texCoords, picture, color, LayerToDepth(kVisibleLayer));
        ClearClipWindow();
        DrawOutline(band, flags);
    }
}

// Draws a whole panel into a borrowed render target and then shows that target on the screen as
// one image, which lets the finished panel be zoomed as a unit. If the pool is missing or held, or
// no target can be had, nothing is drawn.
void C2DCanvas::DrawRenderedPanel(const float* rect, const float* texCoords, std::uint32_t flags,
                                  const zuno::S_TEXTURE_RECORD* picture, const zuno::S_TEXTURE_RECORD* overlay,
                                  float zoom, std::uint8_t alpha, bool narrowMargin,
                                  const zuno::CDX9Texture* targetPicture) {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr || PlainTargetPool == nullptr || PlainTargetPool->held) return;
    STaggedNode* node = PlainTargetPool->Acquire(kRenderedPanelTag);
    if (node == nullptr) return;
    zuno::CDX9Surface* surface = node->payload->GetSurfaces();
    // What is pending belongs to the screen; the stencil of the screen's depth surface clips in the target.
    device->FlushImmediate();
    // The target has already been borrowed here, so a failure must give it back before returning.
    if (surface == nullptr || !device->PushRenderTargetsWithDepth(&surface, nullptr, 1, true)) {
        PlainTargetPool->Release(node->payload);
        return;
    }
    DrawCanvas(screen, texRange);
    float window[4] = {rect[0], rect[1], rect[2], rect[3]};
    // Narrows balloons across the axis of their tails: left and right for side tails, top and
    // bottom for top tails. Without tails, a pair of no-inset bits picks the axis. A window 400
    // wide loses 20 on each side, or 100 with the narrow margin.
    if ((flags & kCanvasPlain) == 0) {
        const float margin = narrowMargin ? kRenderedNarrowMargin : kRenderedMargin;
        const std::uint32_t bothVertical = kNoInset[1] | kNoInset[3];
        const std::uint32_t bothHorizontal = kNoInset[0] | kNoInset[2];
        if ((flags & kCanvasSideTails) != 0 || (flags & bothVertical) == bothVertical) {
            const float cut = (rect[2] - rect[0]) * margin;
            window[0] += cut;
            window[2] -= cut;
        } else if ((flags & kCanvasTopTails) != 0 || (flags & bothHorizontal) == bothHorizontal) {
            const float cut = (rect[3] - rect[1]) * margin;
            window[1] += cut;
            window[3] -= cut;
        }
    }
    BeginClipWindow(window, flags, true);
    // The picture keeps the full rectangle while the clip window is narrowed, so its sides are cut
    // off and it is not squeezed.
    DrawClippedImage(rect, texCoords, picture, k2DWhite, LayerToDepth(kVisibleLayer));
    // The overlay fades over the picture.
    if (overlay != nullptr) {
        // Replaces the top byte of white with the given alpha: 128 puts 0x80 there and leaves the
        // colour unchanged.
        const std::uint32_t faded = (k2DWhite & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha) << 24;
        DrawClippedImage(screen, kWhole, overlay, faded, LayerToDepth(kVisibleLayer));
    }
    if (targetPicture != nullptr)
        DrawClippedImage(screen, kWhole, targetPicture->GetRecord(), k2DWhite, LayerToDepth(kVisibleLayer));
    ClearClipWindow();
    DrawOutline(window, flags);
    // The queued draws must reach the target before it is popped; otherwise they would land on the
    // screen.
    device->FlushImmediate();
    device->PopRenderTargets();

    // Here the zoom shrinks the rectangle, unlike DrawZoomedCanvas, which cuts the texture range.
    // On a screen 1280 wide, 0.5 cuts 320 from each side and shows the panel from 320 to 960.
    const float cutX = (screen[2] - screen[0]) * (1.0f - zoom) / 2;
    const float cutY = (screen[3] - screen[1]) * (1.0f - zoom) / 2;
    const float shown[4] = {screen[0] + cutX, screen[1] + cutY, screen[2] - cutX, screen[3] - cutY};
    DrawRect(device, shown, kWhole, node->payload->GetRecord(), k2DWhite, LayerToDepth(kVisibleLayer));
    // The target goes back only once the draw that reads it has reached the device.
    device->FlushImmediate();
    PlainTargetPool->Release(node->payload);
}

// Draws canvas pieces everywhere except inside the given windows, then outlines those windows. The
// windows are blocked out one after another with no clearing in between, so the marks add up. This
// relies on the stencil being 0 beforehand.
void C2DCanvas::DrawBackdropAroundWindows(const SCanvasBackdrop* backdrops, std::int32_t backdropCount,
                                          const SCanvasWindow* windows, std::int32_t windowCount) {
    // Built once, on the first call, from values that Init sets, so Init has to run before it. The
    // four variants are the picture as it is, flipped vertically, flipped horizontally and flipped
    // both ways.
    if (!backdropTexCoordsBuilt) {
        const float u0 = texRange[0], v0 = texRange[1], u1 = inverseScaleX, v1 = inverseScaleY;
        const float variants[4][4] = {{u0, v0, u1, v1}, {u0, v1, u1, v0}, {u1, v0, u0, v1}, {u1, v1, u0, v0}};
        for (int i = 0; i < 4; ++i)
            std::copy(std::begin(variants[i]), std::end(variants[i]), backdropTexCoords[i]);
        backdropTexCoordsBuilt = true;
    }
    for (std::int32_t i = 0; i < windowCount; ++i) BeginClipWindow(windows[i].rect, windows[i].flags, false);
    for (std::int32_t i = 0; i < backdropCount; ++i) {
        const std::int32_t variant = backdrops[i].variant;
        // A backdrop with an unknown variant is skipped, which keeps the index inside the table of
        // four.
        if (variant < 0 || variant > 3) continue;
        DrawStencilClippedRect(backdrops[i].rect, backdropTexCoords[variant], canvasTexture, k2DWhite,
                               LayerToDepth(kVisibleLayer));
    }
    ClearClipWindow();
    // Done in a second pass after the clearing, because a balloon outline rewrites the stencil and
    // would destroy the marks of the other windows.
    for (std::int32_t i = 0; i < windowCount; ++i) DrawOutline(windows[i].rect, windows[i].flags);
}

// Shows a balloon image as a plain panel with border strips. A negative index or a missing image
// or texture draws nothing.
void C2DCanvas::DrawBalloonPicture(const float* rect, const float* texCoords, std::int32_t image) {
    const zuno::S_TEXTURE_RECORD* picture =
        image >= 0 ? Image(balloonTexture, static_cast<std::uint32_t>(image)) : nullptr;
    if (picture == nullptr) return;
    DrawPanelImage(rect, texCoords, kCanvasPlain, picture, nullptr, k2DWhite);
}

// Gives the share of the image that its content fills: an entry 96 wide in an image 128 wide gives
// 0.75. On failure both scales are 0. An image without an entry in a well-formed table returns
// true, also with scales of 0.
bool C2DCanvas::GetTailTexCoords(std::int32_t image, float* scale) const {
    scale[0] = 0;
    scale[1] = 0;
    const zuno::S_TEXTURE_RECORD* picture =
        image >= 0 ? Image(balloonTexture, static_cast<std::uint32_t>(image)) : nullptr;
    SSizeEntry entry{};
    if (picture == nullptr || picture->width == 0 || picture->height == 0 || balloonSizeTable == nullptr ||
        !ReadSizeEntry(balloonSizeTable, balloonSizeTableBytes, image, &entry)) {
        return false;
    }
    scale[0] = static_cast<float>(entry.width) / picture->width;
    scale[1] = static_cast<float>(entry.height) / picture->height;
    return true;
}

// The buffer comes from the canvas's allocator and must be freed through it.
std::uint8_t* C2DCanvas::LoadFile(std::uint32_t fileId, std::uint32_t* size) {
    return static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, size));
}

// The service stays with the caller and must outlive its use here. Passing null returns to drawing
// without shader effects.
void SetCanvasShaderService(ICanvasShaderService* service) {
    g_shaders = service;
}

ICanvasShaderService* GetCanvasShaderService() {
    return g_shaders;
}
