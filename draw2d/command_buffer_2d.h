// The 2D command buffer: all queued 2D drawing (menus, HUD, text, screen effects) is recorded as small
// command objects in one fixed arena and linked into 18 ordered layers; Flush2DCommands puts the device into
// the 2D state, draws every linked command in layer order and empties the arena. The same commands serve as
// scratch records for immediate drawing. Main thread only: the arena, the draw list and the state caches
// are unguarded.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

namespace zuno {
class CDX9GraphicsDevice;
class CDX9TexContext;
struct S_TEXTURE_RECORD;
}  // namespace zuno

// Colours are four bytes R, G, B, A in memory order, kept in a 32-bit word.
static_assert(std::endian::native == std::endian::little);

// The arena counts every command at its size in the game's 32-bit layout, so that a full arena flushes
// where the game's did; the block behind it is large enough for the 64-bit objects.
inline constexpr std::int32_t k2DArenaBytes = 163840;
inline constexpr std::int32_t k2DLayerHeadCount = 18;
// The fill level after a reset: just past the layer heads.
inline constexpr std::int32_t k2DHeadBytes = 220;
// Layers of 16 and above share the stretch in front of this head.
inline constexpr std::int32_t k2DSharedLayerHead = 16;
// Commands built for these layers take arena space but are never linked, so no flush draws them.
inline constexpr std::int32_t k2DUnlinkedLayers[2] = {0, 15};
// One step above 5 x 2^-24: the depth of every command that is not given one.
inline constexpr float k2DDefaultDepth = std::bit_cast<float>(0x34A00001u);
inline constexpr std::uint32_t k2DWhite = 0xFFFFFFFFu;
inline constexpr float kDesignWidth = 1280.0f;
inline constexpr float kDesignHeight = 720.0f;

// The base of every command and of the layer heads.
class C2DCommand {
public:
    // Draws the command; the base and the heads draw nothing.
    virtual void Execute(zuno::CDX9GraphicsDevice* device);
    // The base and the heads answer true, so a flush passes over them.
    virtual bool IsDone() const;

    C2DCommand* next = nullptr;

protected:
    // Commands are never destroyed one by one: the arena is reused whole.
    ~C2DCommand() = default;
};

class C2DLayerHead final : public C2DCommand {
public:
    // The last node linked in front of this head.
    C2DCommand* tail = nullptr;
};

// The header every drawing command shares.
class C2DDrawCommand : public C2DCommand {
public:
    static constexpr std::uint8_t kFlagDone = 0x1;

    bool IsDone() const override { return (flags & kFlagDone) != 0; }

    std::uint8_t blendMode = 0;     // 0..3
    std::uint8_t depthCompare = 3;  // 0..6
    std::uint8_t textureMode = 0;   // 0..3
    // Bit 0 done; nothing sets it.
    std::uint8_t flags = 0;
    float depth = k2DDefaultDepth;

protected:
    ~C2DDrawCommand() = default;
};

// Applies its blend mode and depth compare.
class C2DStateCommand final : public C2DDrawCommand {
public:
    static constexpr std::int32_t kArenaBytes = 12;
    void Execute(zuno::CDX9GraphicsDevice* device) override;
};

// An untextured rectangle.
class C2DFillCommand final : public C2DDrawCommand {
public:
    static constexpr std::int32_t kArenaBytes = 36;
    C2DFillCommand() { textureMode = 3; }
    void Execute(zuno::CDX9GraphicsDevice* device) override;

    float rect[4] = {};  // x0, y0, x1, y1 in back-buffer pixels
    std::uint32_t color = k2DWhite;
};

class C2DSpriteCommand final : public C2DDrawCommand {
public:
    static constexpr std::int32_t kArenaBytes = 60;
    void Execute(zuno::CDX9GraphicsDevice* device) override;
    // Draws at once on the global device, without the texture mode and the state caches.
    void DrawNow();

    float rect[4] = {};
    std::uint32_t color = k2DWhite;
    float texRect[4] = {};  // left, top, right, bottom in texture units
    const zuno::CDX9TexContext* texture = nullptr;
    std::int32_t textureIndex = 0;
};

// One glyph: a rectangle with a colour per corner.
class C2DGlyphCommand final : public C2DDrawCommand {
public:
    static constexpr std::int32_t kArenaBytes = 72;
    void Execute(zuno::CDX9GraphicsDevice* device) override;
    void DrawNow();

    float rect[4] = {};
    std::uint32_t colors[4] = {k2DWhite, k2DWhite, k2DWhite, k2DWhite};
    float texRect[4] = {};
    const zuno::CDX9TexContext* texture = nullptr;
    std::int32_t textureIndex = 0;
};

// Four free corners in the order top-left, top-right, bottom-left, bottom-right.
class C2DQuadCommand final : public C2DDrawCommand {
public:
    static constexpr std::int32_t kArenaBytes = 104;
    void Execute(zuno::CDX9GraphicsDevice* device) override;
    void DrawNow();
    // The corners, or the texture corners, of a rectangle x0, y0, x1, y1.
    void SetCorners(const float* rect);
    void SetTexCorners(const float* rect);

    float corners[8] = {};
    std::uint32_t colors[4] = {k2DWhite, k2DWhite, k2DWhite, k2DWhite};
    float texCorners[8] = {};
    const zuno::CDX9TexContext* texture = nullptr;
    std::int32_t textureIndex = 0;
};

// What the 2D path last applied to the device; the unset values make the next command apply it again.
struct S2DStateCache {
    static constexpr std::uint8_t kUnsetTextureMode = 4;
    static constexpr std::uint8_t kUnsetBlendMode = 4;
    static constexpr std::uint8_t kUnsetDepthCompare = 7;
    static constexpr std::uint8_t kUnsetFourth = 4;

    std::uint8_t textureMode = kUnsetTextureMode;
    std::uint8_t blendMode = kUnsetBlendMode;
    std::uint8_t depthCompare = kUnsetDepthCompare;
    // Kept for other drawing code; the 2D path only resets it.
    std::uint8_t fourth = kUnsetFourth;
    const zuno::S_TEXTURE_RECORD* texture = nullptr;
};
S2DStateCache& Get2DStateCache();

// The depth of a 2D primitive: its layer priority clamped to 0..10, times 2^-24.
float LayerToDepth(std::int32_t layer);
// Links a command in front of head min(layer + 1, 16), after what the layer already holds; layers 0 and 15
// leave it unlinked. Objects outside the arena may be linked too: the next flush draws and forgets them.
void LinkToUiDrawLayer(C2DCommand* command, std::int32_t layer);

// UI start-up: the state caches, the gamma table and an empty buffer.
void Init2DRenderer();
// The 18 heads linked in order and the arena empty (fill level 220).
void Reset2DCommandBuffer();
// UI shutdown: the fill level 0 and head 0 unlinked, so that nothing queued is drawn any more.
void Clear2DCommandArena();
std::int32_t Get2DFillLevel();
// Draws every linked command in layer order, then empties the buffer; with no device it only empties it.
void Flush2DCommands(zuno::CDX9GraphicsDevice* device);
// The global device in the 2D render state, for code that draws on it directly.
void Begin2DRendering();
// Makes the next queued command apply every state again; for code that drew on the device directly.
void Invalidate2DStateCache();
// Texture mode 0..3 of the 2D path (device texture-combine codes 3, 4, 1 and 0; mode 2 keeps the vertex
// alpha): nothing for a mode of 4 or more, or, unless forced, for the mode last set. Otherwise the device
// takes the code, drops the 2D path's pixel shader and its own, and the mode is remembered.
void Set2DDrawMode(zuno::CDX9GraphicsDevice* device, std::int32_t mode, std::int32_t force);
// After drawing that changed the device's 2D states (a depth compare, a blend word, colour writes, a sampler
// mode): the global device back in the state Begin2DRendering gives, and the caches unset, so that the
// next queued command applies its own states again.
void Reset2DDrawDefaults();

// Room for a command at the fill level, flushing a full arena on the global device first.
void* Reserve2DCommandSpace(std::int32_t arenaBytes, std::size_t objectBytes);
template <class TCommand>
TCommand* Reserve2DCommand() {
    static_assert(sizeof(TCommand) <= 2 * TCommand::kArenaBytes && alignof(TCommand) <= 8);
    return ::new (Reserve2DCommandSpace(TCommand::kArenaBytes, sizeof(TCommand))) TCommand();
}

// The back buffer's size in pixels as floats: 1280 x 720 without a device.
struct S2DBackBuffer {
    float width;
    float height;
};
S2DBackBuffer Get2DBackBuffer();
// Design coordinates (pairs of x, y) scaled to the back buffer: x x width / 1280, y x height / 720.
void ScaleDesignPoints(float* points, std::int32_t pairs);
