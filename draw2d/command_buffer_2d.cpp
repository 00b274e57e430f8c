/*
 * Queues 2D draw commands in a fixed block of memory and plays them back layer by layer, with a
 * cache that skips redundant device state changes. A caller reserves space, builds a command there
 * and links it to a layer; a flush then walks one chain from the first layer head to the end,
 * executes the commands and empties the block. The DrawNow methods bypass the queue and draw at
 * once. Everything shares file-level state without locks: the block, the heads, the cache and the
 * gamma table. Init2DRenderer has to run first, because it fills the table and builds the chain.
 */
#include "draw2d/command_buffer_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"

namespace {

// No command takes more than twice its counted size (the state command takes 24 bytes for 12), so twice the
// arena holds whatever the counted one lets in.
constexpr std::size_t kBlockBytes = 2 * k2DArenaBytes;
alignas(16) std::uint8_t g_block[kBlockBytes];
// Real bytes used in the block, while g_fillLevel adds up the counted sizes; only the counted
// level decides when to flush.
std::size_t g_blockUsed = 0;
std::int32_t g_fillLevel = k2DHeadBytes;
C2DLayerHead g_heads[k2DLayerHeadCount];
S2DStateCache g_cache;
// All zero until Init2DRenderer fills it, so colours mapped earlier come out black with their
// alpha intact.
std::uint8_t g_gamma[256];

constexpr std::uint32_t kBlendWords[4] = {0x554400, 0x114400, 0x114422, 0x110000};
// The 2D depth-compare indices (0 always, 1 less, 2 equal, 3 less-equal, 4 greater, 5 not-equal,
// 6 greater-equal) as the device's compare indices, whose 0 is never.
constexpr std::uint32_t kDepthCompares[7] = {7, 1, 2, 3, 4, 5, 6};
constexpr std::uint32_t kDeviceCompareGreater = 4;
constexpr std::uint32_t kDeviceCompareLessEqual = 3;
constexpr std::uint32_t kDeviceCompareAlways = 7;
constexpr std::uint32_t kFillSolid = 3;
constexpr std::uint32_t kShadeGouraud = 2;
constexpr std::uint32_t kCombineTextureTimesVertex = 3;
constexpr std::uint32_t kCombineVertexOnly = 0;
constexpr std::uint8_t kFillTextureMode = 3;
// The device's texture-combine code of each 2D texture mode.
constexpr std::uint32_t kCombineCodes[4] = {3, 4, 1, 0};

// R, G and B through the gamma table; alpha as it is.
std::uint32_t GammaMapped(std::uint32_t color) {
    return static_cast<std::uint32_t>(g_gamma[color & 0xFF]) |
           static_cast<std::uint32_t>(g_gamma[(color >> 8) & 0xFF]) << 8 |
           static_cast<std::uint32_t>(g_gamma[(color >> 16) & 0xFF]) << 16 | (color & 0xFF000000u);
}

void GammaMapped(const std::uint32_t* colors, std::uint8_t* bytes) {
    std::uint32_t mapped[4];
    for (int i = 0; i < 4; ++i) mapped[i] = GammaMapped(colors[i]);
    std::memcpy(bytes, mapped, sizeof(mapped));
}

// Corner order is left-top, right-top, left-bottom, right-bottom: {0, 0, 10, 20} gives (0,0),
// (10,0), (0,20), (10,20). Positions and texture coordinates both go through here, which keeps
// them paired.
void RectCorners(const float* rect, float* corners) {
    const float points[8] = {rect[0], rect[1], rect[2], rect[1], rect[0], rect[3], rect[2], rect[3]};
    std::memcpy(corners, points, sizeof(points));
}

// Binds texture `index` of the file to stage 0 unless it is the one the cache says is bound.
void BindCachedTexture(zuno::CDX9GraphicsDevice* device, std::uint8_t textureMode,
                       const zuno::CDX9TexContext* texture, std::int32_t index) {
    if (textureMode == kFillTextureMode || texture == nullptr) return;
    const zuno::S_TEXTURE_RECORD* record = texture->GetRecord(static_cast<std::uint32_t>(index));
    // A missing record leaves the previous texture bound, unlike BindNow, which passes the null on
    // to the device.
    if (record == nullptr || record == g_cache.texture) return;
    device->SetTexture(0, record);
    g_cache.texture = record;
}

// Immediate drawing binds past the caches; an index outside the file unbinds.
void BindNow(zuno::CDX9GraphicsDevice* device, const zuno::CDX9TexContext* texture, std::int32_t index) {
    // The cache does not learn of this binding. A flush clears the cached texture before it runs
    // any command, so queued commands still bind their own.
    if (texture != nullptr) device->SetTexture(0, texture->GetRecord(static_cast<std::uint32_t>(index)));
}

// The render states every 2D draw starts from; only the depth compare differs between the flush (less-equal)
// and direct drawing (always).
void Apply2DRenderStates(zuno::CDX9GraphicsDevice* device, std::uint32_t depthCompare) {
    device->SetAlphaBlendEnable(0, 1);
    device->SetAlphaTestEnable(1);
    // Pixels with zero alpha are rejected, so they write no depth even though depth writing is on.
    device->SetAlphaTest(kDeviceCompareGreater, 0);
    device->SetDepthWriteEnable(1);
    device->SetDepthTestEnable(1);
    device->SetStencilEnable(0);
    device->SetFillMode(kFillSolid);
    device->SetShadeMode(kShadeGouraud);
    device->SetScissorTestEnable(0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->Set2DShadingMode(kCombineTextureTimesVertex);
    device->SetBlendState(kBlendWords[0]);
    device->SetDepthFunc(depthCompare);
    device->SetColorWriteEnable(0, 1, 1);
    // The device may still hold a texture; forgetting it here forces the next cached bind through.
    g_cache.texture = nullptr;
}

void ApplyFlushState(zuno::CDX9GraphicsDevice* device) {
    device->SetVertexDeclaration(nullptr);
    Apply2DRenderStates(device, kDeviceCompareLessEqual);
    // These values must mirror what Apply2DRenderStates just set: mode 0 is combine code 3, blend
    // 0 is kBlendWords[0], and depth compare 3 maps to the device's 3, less-equal. If they drift
    // apart, later commands skip changes they need.
    g_cache.textureMode = 0;
    g_cache.blendMode = 0;
    g_cache.depthCompare = 3;
    g_cache.fourth = 0;
}

}  // namespace

void C2DCommand::Execute(zuno::CDX9GraphicsDevice* /*device*/) {}

// The flush passes over nodes that report done, so a command type that does not override this is
// never executed.
bool C2DCommand::IsDone() const {
    return true;
}

void C2DStateCommand::Execute(zuno::CDX9GraphicsDevice* device) {
    // An index beyond its table changes neither device nor cache, so a blend mode of 4 or more
    // leaves the blending alone while the depth compare can still change.
    if (blendMode != g_cache.blendMode && blendMode < 4) {
        device->SetBlendState(kBlendWords[blendMode]);
        g_cache.blendMode = blendMode;
    }
    if (depthCompare != g_cache.depthCompare && depthCompare < 7) {
        device->SetDepthFunc(kDepthCompares[depthCompare]);
        g_cache.depthCompare = depthCompare;
    }
}

void C2DFillCommand::Execute(zuno::CDX9GraphicsDevice* device) {
    Set2DDrawMode(device, kFillTextureMode, 0);
    // Set2DDrawMode returns early when the fill mode is already cached, so the combine mode and
    // null shaders are set again here regardless.
    device->Set2DShadingMode(kCombineVertexOnly);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    // Keeps the cache in step with the unbinding, so the next textured command binds again even if
    // it uses the same texture as before the fill.
    g_cache.texture = nullptr;
    const float none[4] = {};
    device->DrawRectF(rect, none, GammaMapped(color), depth);
}

void C2DSpriteCommand::Execute(zuno::CDX9GraphicsDevice* device) {
    Set2DDrawMode(device, textureMode, 0);
    BindCachedTexture(device, textureMode, texture, textureIndex);
    device->DrawRectF(rect, texRect, GammaMapped(color), depth);
}

void C2DSpriteCommand::DrawNow() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    BindNow(device, texture, textureIndex);
    device->DrawRectF(rect, texRect, GammaMapped(color), depth);
}

namespace {

void DrawGlyph(zuno::CDX9GraphicsDevice* device, const C2DGlyphCommand& glyph) {
    float corners[8];
    float texCorners[8];
    RectCorners(glyph.rect, corners);
    RectCorners(glyph.texRect, texCorners);
    std::uint8_t colors[16];
    GammaMapped(glyph.colors, colors);
    device->DrawQuadColors(corners, texCorners, colors, glyph.depth);
}

void DrawQuad(zuno::CDX9GraphicsDevice* device, const C2DQuadCommand& quad) {
    std::uint8_t colors[16];
    GammaMapped(quad.colors, colors);
    device->DrawQuadColors(quad.corners, quad.texCorners, colors, quad.depth);
}

}  // namespace

void C2DGlyphCommand::Execute(zuno::CDX9GraphicsDevice* device) {
    Set2DDrawMode(device, textureMode, 0);
    BindCachedTexture(device, textureMode, texture, textureIndex);
    DrawGlyph(device, *this);
}

void C2DGlyphCommand::DrawNow() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    BindNow(device, texture, textureIndex);
    DrawGlyph(device, *this);
}

void C2DQuadCommand::Execute(zuno::CDX9GraphicsDevice* device) {
    Set2DDrawMode(device, textureMode, 0);
    BindCachedTexture(device, textureMode, texture, textureIndex);
    DrawQuad(device, *this);
}

void C2DQuadCommand::DrawNow() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    BindNow(device, texture, textureIndex);
    DrawQuad(device, *this);
}

void C2DQuadCommand::SetCorners(const float* rect) {
    RectCorners(rect, corners);
}

void C2DQuadCommand::SetTexCorners(const float* rect) {
    RectCorners(rect, texCorners);
}

S2DStateCache& Get2DStateCache() {
    return g_cache;
}

float LayerToDepth(std::int32_t layer) {
    // Layers below 0 count as 0 and those above 10 as 10; layer 3 gives 3 * 2^-24, about 1.8e-7.
    return static_cast<float>(std::clamp(layer, 0, 10)) * 0x1p-24f;
}

void LinkToUiDrawLayer(C2DCommand* command, std::int32_t layer) {
    // A negative layer is not one of the queued ones either.
    if (command == nullptr || layer <= k2DUnlinkedLayers[0] || layer == k2DUnlinkedLayers[1]) return;
    // Layer L goes in just before head L + 1, hence after all commands of lower layers; high
    // layers share one head. Within a head, commands keep their linking order.
    C2DLayerHead& head = g_heads[std::min(layer + 1, k2DSharedLayerHead)];
    command->next = &head;
    // The tail is the last node before this head, at first the previous head itself. A command may
    // be linked only once per flush: linking the current tail again would make it point to itself
    // and the flush would loop forever.
    head.tail->next = command;
    head.tail = command;
}

void Init2DRenderer() {
    g_cache = S2DStateCache{};
    g_cache.textureMode = 0;
    g_cache.blendMode = 0;
    g_cache.depthCompare = 3;
    g_cache.fourth = 0;
    for (int i = 0; i < 256; ++i) {
        // The result is truncated, not rounded: level 128 gives about 55.98 and is stored as 55,
        // while 0 and 255 map to themselves.
        const double level = 255.0 * std::pow(i / 255.0, 2.2);
        g_gamma[i] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(level)));
    }
    Reset2DCommandBuffer();
}

void Reset2DCommandBuffer() {
    for (int i = 0; i < k2DLayerHeadCount; ++i) {
        // With no commands the heads form one chain, each head's tail being the head before it.
        // The first head has no tail, so nothing can be linked in front of it.
        g_heads[i].next = i + 1 < k2DLayerHeadCount ? &g_heads[i + 1] : nullptr;
        g_heads[i].tail = i > 0 ? &g_heads[i - 1] : nullptr;
    }
    g_fillLevel = k2DHeadBytes;
    g_blockUsed = 0;
}

void Clear2DCommandArena() {
    g_fillLevel = 0;
    g_blockUsed = 0;
    // Cutting the first link is enough to make a flush find nothing. The other heads keep their
    // links and tails until Reset2DCommandBuffer rebuilds the chain.
    g_heads[0].next = nullptr;
}

std::int32_t Get2DFillLevel() {
    return g_fillLevel;
}

void Flush2DCommands(zuno::CDX9GraphicsDevice* device) {
    if (device != nullptr) {
        ApplyFlushState(device);
        for (C2DCommand* node = g_heads[0].next; node != nullptr; node = node->next) {
            if (!node->IsDone()) node->Execute(device);
        }
    }
    // Comes after the walk because it rewrites the links and frees the block for reuse. Without a
    // device the queued commands are dropped undrawn.
    Reset2DCommandBuffer();
    // Commands may have changed the blend, depth or texture state, so device and cache are brought
    // back to the same known start.
    if (device != nullptr) ApplyFlushState(device);
}

void Begin2DRendering() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // The cached depth compare is not updated to match; Reset2DDrawDefaults invalidates the cache
    // afterwards, and a flush sets both anew.
    if (device != nullptr) Apply2DRenderStates(device, kDeviceCompareAlways);
}

void Invalidate2DStateCache() {
    g_cache = S2DStateCache{};
}

void Set2DDrawMode(zuno::CDX9GraphicsDevice* device, std::int32_t mode, std::int32_t force) {
    if (device == nullptr || mode < 0 || mode >= 4) return;
    // A nonzero `force` sends the mode even when the cache already holds it, for use after the
    // device was changed behind the cache.
    if (force == 0 && g_cache.textureMode == mode) return;
    device->Set2DShadingMode(kCombineCodes[mode]);
    device->Set2DPixelShader(nullptr);
    device->SetPixelShader(nullptr);
    g_cache.textureMode = static_cast<std::uint8_t>(mode);
}

void Reset2DDrawDefaults() {
    Begin2DRendering();
    Invalidate2DStateCache();
}

void* Reserve2DCommandSpace(std::int32_t arenaBytes, std::size_t objectBytes) {
    // Reaching the limit exactly also flushes. That flush reuses the block from its start, so
    // pointers from earlier calls become stale, and a command not yet linked is lost.
    if (g_fillLevel + arenaBytes >= k2DArenaBytes) Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
    void* place = g_block + g_blockUsed;
    // Rounds up to a multiple of 8, so 20 bytes take 24 and the next place stays 8-byte aligned.
    g_blockUsed += (objectBytes + 7) & ~std::size_t{7};
    g_fillLevel += arenaBytes;
    return place;
}

S2DBackBuffer Get2DBackBuffer() {
    const zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // Without a device the design size makes ScaleDesignPoints scale by one.
    if (device == nullptr) return {kDesignWidth, kDesignHeight};
    const zuno::S_DX9_GD_DISPLAY_PARAM& display = device->GetDisplayParam();
    return {static_cast<float>(static_cast<std::uint32_t>(display.width)),
            static_cast<float>(static_cast<std::uint32_t>(display.height))};
}

// Scales x, y pairs in place, so a second call on the same points scales them again. An x of half
// the design width becomes half the back buffer's width.
void ScaleDesignPoints(float* points, std::int32_t pairs) {
    const S2DBackBuffer size = Get2DBackBuffer();
    for (std::int32_t i = 0; i < pairs; ++i) {
        points[2 * i] = points[2 * i] * size.width / kDesignWidth;
        points[2 * i + 1] = points[2 * i + 1] * size.height / kDesignHeight;
    }
}
