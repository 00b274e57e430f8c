// Where the effects of one view and layer become something the device can draw. Once per frame the game
// opens a frame with the view's camera, lets each effect object's emitters register their draw commands
// with a view depth, closes the frame (the build pass turns the commands, back to front, into vertices and
// packed primitives in system memory) and later draws it: the vertices go into one dynamic stream and the
// primitives are drawn through an effect shader.
//
// Two frames form a ring, so that one can be filled while the other is still drawn. Sorting is a bucket
// sort over 8192 buckets of logarithmic depth; when the register is full the nearest commands are kept.
// Everything lives in one block allocated at creation.
//
// Threads: Register may be called from any thread between BeginFrame and EndFrame; while entries are free
// it takes no lock, and only evicting from a full register does. The rest is called from the thread that
// fills or the one that draws, which wait for each other's frame states on an event. Lock order: the list's
// lock is taken inside no other effect lock, and no effect lock is taken while holding it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/core/resource.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_engine.h"
#include "engine/effect/render/effect_primitive.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

class CDX9GraphicsDevice;
class CEffectObject;
class CSceneContext;
class IEffectShader;
class IMemoryAllocator;
struct S_EFFECT_DRAW_CONTEXT;

struct S_EFFECT_REGISTER_ENTRY {
    const S_EFFECT_DRAW_COMMAND* command;
    const S_EFFECT_TEXTURE_LIST* textureList;  // current when the command was registered
    S_EFFECT_REGISTER_ENTRY* next;             // in its bucket, then in the built order
    float depth;                               // normalised, [0, 1)
    std::uint32_t stamp;                       // the frame stamp once the entry is in its bucket
};

class CDX9EffectDisplayList : public CResource {
public:
    static constexpr std::uint32_t kFrameCount = 2;
    static constexpr std::uint32_t kBucketCount = 8192;
    // Frame states.
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kFilling = 1;
    static constexpr std::uint32_t kReady = 2;
    static constexpr std::uint32_t kDrawing = 3;

    // The registering side, handed to the emitters.
    class CEffectRegister : public IEffectEngine {
    public:
        explicit CEffectRegister(CDX9EffectDisplayList* owner) : list(owner) {}
        // Drops a command whose depth is outside the near-far range, or that is no nearer than the
        // farthest kept one when the register is full.
        void Register(const S_EFFECT_DRAW_COMMAND* command, float depth) override;

    private:
        CDX9EffectDisplayList* list;
    };

    // A list of n register entries and primitives per frame, and vertexCount vertices per frame (4n in
    // every use), with a reference count of 1; null for n = 0, no allocator, a failed allocation or a
    // stream that cannot be created.
    static CDX9EffectDisplayList* Create(CDX9GraphicsDevice* device, std::uint32_t n,
                                         std::uint32_t vertexCount, IMemoryAllocator* allocator);

    std::int32_t AddRef() { return ++refCount; }
    // Destroys the list at 0.
    std::int32_t Release();
    bool IsSafeResource() const override { return false; }
    // Waits for a frame being filled or drawn, unbinds the stream when it is stream 0, frees the block.
    void Destroy() override;

    // Opens the next frame of the ring for the view (fog and scene context may be null). False, doing
    // nothing, while a frame is open.
    bool BeginFrame(const S_CAMERA* camera, const S_FOG* fog, CSceneContext* sceneContext);
    // The emitters of every started, drawn container register their commands with the object's textures.
    void RegisterEffectObject(CEffectObject* object);
    // Closes the frame and builds it, back to front, with the context (on the calling thread).
    void EndFrame(S_EFFECT_DRAW_CONTEXT* context);
    // Uploads the current frame's vertices and draws it with the shader (null: the context's
    // fixed-function shader). False when nothing could be drawn.
    bool Draw(S_EFFECT_DRAW_CONTEXT* context, IEffectShader* shader, CSceneContext* sceneContext);

    IEffectEngine* GetRegister() { return &registerPart; }
    CEffectCamera* GetCamera() { return &camera; }
    S_EFFECT_DISPLAY_FRAME* CurrentFrame() { return &frames[currentFrame.load()]; }
    std::uint32_t FrameState(std::uint32_t i) const;
    // Entries in use, the highest bucket holding one, and the depth scale of the open frame.
    std::uint32_t UsedEntries() const { return std::min(usedEntries.load(), capacity); }
    std::uint32_t HighestBucket() const { return highestBucket.load(); }
    float DepthScale() const { return depthScale; }

    // Copied into every frame at BeginFrame and passed to the shader at every draw.
    std::uint8_t stencilSwitch = 0;
    std::uint8_t stencilMask = 255;
    // Handed to the build pass.
    std::uint8_t textureFrameBlending = 1;
    std::uint8_t secondSwitch = 0;

private:
    friend class CEffectRegister;

    CDX9EffectDisplayList(IMemoryAllocator* owner, std::uint32_t n);
    ~CDX9EffectDisplayList() override;

    void AddCommand(const S_EFFECT_DRAW_COMMAND* command, float depth);
    // Onto the front of bucket b, racing other registering threads.
    void PushEntry(std::uint32_t b, S_EFFECT_REGISTER_ENTRY* entry);
    void SetState(S_EFFECT_DISPLAY_FRAME* frame, std::uint32_t state);
    std::uint32_t LoadState(const S_EFFECT_DISPLAY_FRAME* frame) const;
    // Waits, on the state event with a bounded time-out per wait, while the frame's state is `busy` (or,
    // with busy2 set, either of the two).
    void WaitWhile(const S_EFFECT_DISPLAY_FRAME* frame, std::uint32_t busy, std::uint32_t busy2);
    // Waits the same way, then moves the frame to `state` in one step, so that the other thread cannot take
    // it in between.
    void TakeFrame(S_EFFECT_DISPLAY_FRAME* frame, std::uint32_t busy, std::uint32_t busy2,
                   std::uint32_t state);

    CEffectRegister registerPart{this};
    std::int32_t refCount = 1;
    IMemoryAllocator* allocator;
    CDX9GraphicsDevice* device = nullptr;  // not counted: the device outlives its effect lists
    S_EFFECT_REGISTER_ENTRY* entries = nullptr;
    std::uint32_t capacity;
    std::atomic<std::uint32_t> currentFrame{0};  // read by the drawing thread
    S_EFFECT_DISPLAY_FRAME frames[kFrameCount] = {};
    S_EFFECT_REGISTER_ENTRY** buckets = nullptr;
    std::atomic<std::uint32_t> highestBucket{0};
    float depthScale = 0.0f;
    // Entries claimed (past the capacity once full).
    std::atomic<std::uint32_t> usedEntries{0};
    // Stamps entries pushed in the open frame; never 0, which the entries start with.
    std::uint32_t frameStamp = 0;
    // Set under the lock once every entry of a full register is in its bucket.
    bool entriesSettled = false;
    std::atomic<std::uint32_t> openCount{0};
    const S_EFFECT_TEXTURE_LIST* currentTextureList = nullptr;
    CEffectCamera camera;
    win32::CRITICAL_SECTION section;
    win32::HANDLE stateChanged = nullptr;  // auto-reset, set at every frame-state change
};

// The base-2 logarithm taken linearly between powers of two: with x = m 2^e and m in [0.5, 1),
// 2m + e - 2; -128 for x not positive.
float EffectLinearLog2(float x);

}  // namespace zuno
