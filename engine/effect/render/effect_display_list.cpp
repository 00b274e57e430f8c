/*
 * Collects effect draw commands by depth, turns them into vertices and draws them from a ring of
 * frames. BeginFrame opens a frame, RegisterEffectObject lets emitters add commands through
 * AddCommand, EndFrame chains the buckets from far to near and builds the primitives, and Draw
 * uploads and draws the current frame. Each frame's state word, passing through filling, ready,
 * drawing and free, keeps the filling and drawing threads apart; waiting threads sleep on one
 * shared event.
 */
#include "engine/effect/render/effect_display_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/render/shader_view.h"
#include "engine/scene/scene_context.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32_kernel.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kDisplayListAllocInfo = {9, 0};
// A frame state change the waiter missed costs at most this long.
constexpr win32::DWORD kStateWaitMilliseconds = 2;
constexpr std::uint32_t kLockForWriting = 1;

// Rounds up to a multiple of 16, so 17 becomes 32. Create lays its arrays end to end, and this
// keeps each of them 16-byte aligned.
constexpr std::size_t Pad16(std::size_t bytes) {
    return (bytes + 15u) & ~std::size_t{15};
}

}  // namespace

// Log base 2, exact at powers of two and linear between them: 8 gives 3, and 3 gives 1.5 where the
// true value is about 1.585. It still rises with x, which is what sorting by depth needs.
float EffectLinearLog2(float x) {
    // Written as a negation so that NaN takes this exit along with zero and negative values.
    if (!(x > 0.0f)) return -128.0f;
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The sign bit is clear because x is positive, so the shift leaves the exponent alone.
    const std::uint32_t exponent = bits >> 23;
    if (exponent == 0 || exponent == 255) {
        // Subnormal or infinite: rare enough for the library's split.
        int e = 0;
        const float m = std::frexp(x, &e);
        return 2.0f * m + static_cast<float>(e) - 2.0f;
    }
    // The mantissa with the exponent of [0.5, 1).
    const float m = std::bit_cast<float>((bits & 0x7FFFFFu) | (126u << 23));
    return 2.0f * m + static_cast<float>(static_cast<std::int32_t>(exponent) - 126) - 2.0f;
}

// ---- creation and teardown ----

CDX9EffectDisplayList::CDX9EffectDisplayList(IMemoryAllocator* owner, std::uint32_t n)
    : allocator(owner), capacity(n) {
    win32::InitializeCriticalSection(&section);
    // An auto-reset event: one signal wakes one waiter, and any other relies on the timeout to
    // look at the state again. Create checks whether it was made.
    stateChanged = win32::CreateEventA(nullptr, 0, 0, nullptr);
}

CDX9EffectDisplayList::~CDX9EffectDisplayList() {
    if (stateChanged != nullptr) win32::CloseHandle(stateChanged);
    win32::DeleteCriticalSection(&section);
}

// Puts the object, entries, primitive arrays, buckets and vertex arrays in one aligned block, so a
// single Free releases them all. Returns null on bad arguments, on sizes too large, or when the
// memory, stream or event cannot be had.
CDX9EffectDisplayList* CDX9EffectDisplayList::Create(CDX9GraphicsDevice* device, std::uint32_t n,
                                                     std::uint32_t vertexCount, IMemoryAllocator* allocator) {
    if (n == 0 || allocator == nullptr || device == nullptr) return nullptr;
    const std::size_t objectBytes = Pad16(sizeof(CDX9EffectDisplayList));
    const std::size_t entryBytes = Pad16(sizeof(S_EFFECT_REGISTER_ENTRY) * std::size_t{n});
    const std::size_t primitiveBytes = Pad16(sizeof(S_EFFECT_PRIMITIVE) * std::size_t{n});
    const std::size_t bucketBytes = Pad16(sizeof(S_EFFECT_REGISTER_ENTRY*) * kBucketCount);
    const std::size_t vertexBytes = Pad16(sizeof(S_EFFECT_VERTEX) * std::size_t{vertexCount});
    const std::size_t streamBytes = std::size_t{vertexCount} * sizeof(S_EFFECT_VERTEX);
    const std::size_t total =
        objectBytes + entryBytes + kFrameCount * primitiveBytes + bucketBytes + kFrameCount * vertexBytes;
    // The allocator takes a signed 32-bit size and the stream an unsigned one, so larger totals
    // must stop before the casts cut them short.
    if (total > INT32_MAX || streamBytes > UINT32_MAX) return nullptr;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateAligned(static_cast<std::int32_t>(total), 16, &kDisplayListAllocInfo));
    if (block == nullptr) return nullptr;
    auto* list = new (block) CDX9EffectDisplayList(allocator, n);
    list->device = device;
    std::uint8_t* at = block + objectBytes;
    list->entries = reinterpret_cast<S_EFFECT_REGISTER_ENTRY*>(at);
    // Stamp 0 means the entry has not been filled in any frame; BeginFrame keeps frameStamp from
    // ever being 0.
    std::memset(list->entries, 0, entryBytes);
    at += entryBytes;
    S_EFFECT_PRIMITIVE* primitives[kFrameCount];
    for (auto& p : primitives) {
        p = reinterpret_cast<S_EFFECT_PRIMITIVE*>(at);
        at += primitiveBytes;
    }
    list->buckets = reinterpret_cast<S_EFFECT_REGISTER_ENTRY**>(at);
    std::memset(list->buckets, 0, bucketBytes);
    at += bucketBytes;

    CDX9VertexStream* stream =
        device->CreateVertexStream(nullptr, static_cast<std::uint32_t>(streamBytes), kStreamKindDynamic);
    if (stream == nullptr || list->stateChanged == nullptr) {
        if (stream != nullptr) stream->Release();
        // From here the list owns its block, so Release must take it down; Destroy passes over
        // frames without a stream.
        list->Release();
        return nullptr;
    }
    for (std::uint32_t i = 0; i < kFrameCount; ++i) {
        S_EFFECT_DISPLAY_FRAME& frame = list->frames[i];
        // All frames share one stream but each holds its own reference, which Destroy gives back
        // frame by frame. The creation reference is dropped after the loop.
        stream->AddRef();
        frame.stream = stream;
        frame.vertices = reinterpret_cast<S_EFFECT_VERTEX*>(at);
        at += vertexBytes;
        frame.primitives = primitives[i];
        frame.primitiveCapacity = n;
        frame.state = kFree;
        frame.stencilMask = 255;
    }
    stream->Release();
    return list;
}

std::int32_t CDX9EffectDisplayList::Release() {
    // The count is copied to a local because Destroy frees the object before the return.
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CDX9EffectDisplayList::Destroy() {
    for (S_EFFECT_DISPLAY_FRAME& frame : frames) {
        // Another thread may still be filling or drawing it.
        WaitWhile(&frame, kFilling, kDrawing);
        CDX9VertexStream* stream = frame.stream;
        if (stream == nullptr) continue;
        // Unbinds the stream first, so the device is not left with a source that is being
        // released.
        if (device->GetStreamSource(0) == stream) device->SetStreamSource(0, nullptr, 0, 0);
        frame.vertices = nullptr;
        frame.stream = nullptr;
        stream->Release();
    }
    {
        // The thread that set the last state may still be signalling.
        win32::CCriticalSectionLock lock(&section);
    }
    // Copied out because the member is gone once the destructor has run.
    IMemoryAllocator* owner = allocator;
    this->~CDX9EffectDisplayList();
    owner->Free(this);
}

// ---- frame states ----

std::uint32_t CDX9EffectDisplayList::LoadState(const S_EFFECT_DISPLAY_FRAME* frame) const {
    // The acquire pairs with the release in SetState: a thread that sees the new state also sees
    // what was written to the frame before it.
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(frame->state))
        .load(std::memory_order_acquire);
}

std::uint32_t CDX9EffectDisplayList::FrameState(std::uint32_t i) const {
    return LoadState(&frames[i % kFrameCount]);
}

void CDX9EffectDisplayList::SetState(S_EFFECT_DISPLAY_FRAME* frame, std::uint32_t state) {
    // Under the lock, so that Destroy, once it has seen the state, cannot free the event still being set.
    win32::CCriticalSectionLock lock(&section);
    std::atomic_ref<std::uint32_t>(frame->state).store(state, std::memory_order_release);
    win32::SetEvent(stateChanged);
}

// Waits until the frame is in neither busy state, then claims it by compare-exchange. If another
// thread changes the state in between, the exchange fails and the loop looks again, so two threads
// cannot both claim it from one state. Callers with a single busy state pass it twice.
void CDX9EffectDisplayList::TakeFrame(S_EFFECT_DISPLAY_FRAME* frame, std::uint32_t busy, std::uint32_t busy2,
                                      std::uint32_t state) {
    std::atomic_ref<std::uint32_t> word(frame->state);
    for (;;) {
        std::uint32_t seen = word.load(std::memory_order_acquire);
        if (seen == busy || seen == busy2) {
            win32::WaitForSingleObject(stateChanged, kStateWaitMilliseconds);
            continue;
        }
        // Held for the exchange and the signal only, never during the wait, since SetState needs
        // the same lock to end that wait.
        win32::CCriticalSectionLock lock(&section);
        if (word.compare_exchange_weak(seen, state, std::memory_order_acq_rel)) {
            win32::SetEvent(stateChanged);
            break;
        }
    }
}

// Only watches and claims nothing, so the state may change again right after it returns.
void CDX9EffectDisplayList::WaitWhile(const S_EFFECT_DISPLAY_FRAME* frame, std::uint32_t busy,
                                      std::uint32_t busy2) {
    for (std::uint32_t state = LoadState(frame); state == busy || state == busy2; state = LoadState(frame))
        win32::WaitForSingleObject(stateChanged, kStateWaitMilliseconds);
}

// ---- filling ----

bool CDX9EffectDisplayList::BeginFrame(const S_CAMERA* view, const S_FOG* fog, CSceneContext* sceneContext) {
    if (view == nullptr) return false;
    {
        win32::CCriticalSectionLock lock(&section);
        // A frame is still open; its buckets must not be cleared under it.
        if (openCount.load(std::memory_order_relaxed) != 0) return false;
    }
    const std::uint32_t previous = currentFrame.load();
    // EndFrame lowers openCount before it builds, so a count of 0 does not show that the previous
    // frame is finished; its state does.
    WaitWhile(&frames[previous], kFilling, kFilling);
    S_EFFECT_DISPLAY_FRAME* frame = &frames[(previous + 1) % kFrameCount];
    // A ready frame that was never drawn is taken back; one being drawn is waited for.
    TakeFrame(frame, kFilling, kDrawing, kFilling);
    currentFrame.store((previous + 1) % kFrameCount);
    frame->primitiveCount = 0;

    S_VECTOR4 light{};
    if (sceneContext != nullptr) {
        S_SHADER_VIEW lights{};
        sceneContext->GetLightBlock(&lights);
        // Only the first directional light is used; without one the direction stays zero.
        if (lights.lightCounts[0] != 0 && lights.directionalLights != nullptr)
            light = lights.directionalLights[0].direction;
    }
    frame->camera = *view;
    if (fog != nullptr) {
        frame->fog = *fog;
    } else {
        // Only the type is cleared; the other fog fields keep old values and must not be read when
        // it is 0.
        frame->fog.type = 0;
    }
    frame->stencilSwitch = stencilSwitch;
    frame->stencilMask = stencilMask;
    ComputeEffectViewBasis(&frame->basis, view->view);
    frame->basis.light = light;

    camera.SetFromCamera(*view);
    win32::CCriticalSectionLock lock(&section);
    // Near 1 and far 1024 give a log of 10 and a scale of 0.1. AddCommand uses it to spread near
    // to far over 0 to 1.
    depthScale = 1.0f / EffectLinearLog2(view->farClip / view->nearClip);
    usedEntries.store(0, std::memory_order_relaxed);
    if (++frameStamp == 0) {
        // Wrapped: no stale stamp may pass for the new frame's.
        for (std::uint32_t i = 0; i < capacity; ++i) entries[i].stamp = 0;
        frameStamp = 1;
    }
    entriesSettled = false;
    highestBucket.store(0, std::memory_order_relaxed);
    std::memset(buckets, 0, sizeof(S_EFFECT_REGISTER_ENTRY*) * kBucketCount);
    // Stored last with release, so that a thread whose acquire load in AddCommand sees the frame
    // open also sees the cleared buckets and the new stamp.
    openCount.store(1, std::memory_order_release);
    return true;
}

void CDX9EffectDisplayList::RegisterEffectObject(CEffectObject* object) {
    if (object == nullptr) return;
    const auto* textures = dynamic_cast<const CEffectTextureList*>(object->textureList);
    // Set before any emitter draws, because AddCommand copies it into each entry. An object
    // without an effect texture list gives null.
    currentTextureList = textures != nullptr ? &textures->list : nullptr;
    for (std::uint32_t i = 0; i < object->GetContainerCount(); ++i) {
        CEffectContainer* container = object->GetContainer(i);
        // A container needs both flags, started and drawn; otherwise its emitters are passed over.
        if ((container->playFlags & CEffectContainer::kStarted) == 0 ||
            (container->drawMask & CEffectContainer::kDrawn) == 0)
            continue;
        for (std::uint32_t e = 0; e < container->emitterCount; ++e)
            container->emitters[e]->Draw(&registerPart, &camera);
    }
}

void CDX9EffectDisplayList::CEffectRegister::Register(const S_EFFECT_DRAW_COMMAND* command, float depth) {
    list->AddCommand(command, depth);
}

void CDX9EffectDisplayList::AddCommand(const S_EFFECT_DRAW_COMMAND* command, float depth) {
    // Depth is a fraction of the far distance. With near 1 and far 1024, a depth of 1/32 has log
    // -5 and gives 0.5; the near plane gives 0 and the far plane 1, which is dropped.
    const float t = depthScale * EffectLinearLog2(depth) + 1.0f;
    // Written so that a NaN (a NaN depth, or far equal to near) is dropped as well.
    if (!(t >= 0.0f && t < 1.0f) || command == nullptr) return;
    // The min keeps b inside the table should the product round up to kBucketCount.
    const auto b =
        std::min(static_cast<std::uint32_t>(t * static_cast<float>(kBucketCount)), kBucketCount - 1);
    if (openCount.load(std::memory_order_acquire) == 0) return;

    // While entries are free, registering threads claim and push without the lock, so that they do not
    // queue behind each other.
    // Once full, the count is not raised further: it cannot wrap back into the entries.
    const std::uint32_t claimed = usedEntries.load(std::memory_order_relaxed) < capacity
                                      ? usedEntries.fetch_add(1, std::memory_order_relaxed)
                                      : capacity;
    // Threads racing past the check can raise the count a little above capacity; their claims are
    // refused here and go on to eviction.
    if (claimed < capacity) {
        S_EFFECT_REGISTER_ENTRY* entry = &entries[claimed];
        // Only the pointer is kept, so the command must stay alive and unchanged until EndFrame
        // has built it.
        entry->command = command;
        entry->textureList = currentTextureList;
        entry->depth = t;
        PushEntry(b, entry);
        std::uint32_t highest = highestBucket.load(std::memory_order_relaxed);
        // Raises the maximum without a lock; a failed exchange reloads highest, and the loop ends
        // once another thread has stored an equal or higher bucket.
        while (b > highest && !highestBucket.compare_exchange_weak(highest, b, std::memory_order_relaxed)) {
        }
        std::atomic_ref<std::uint32_t> stamp(entry->stamp);
        // Comes after the push and the raised maximum, because the evicting thread reads the stamp
        // as proof that both are done.
        stamp.store(frameStamp, std::memory_order_release);
        stamp.notify_all();
        return;
    }

    // Full: one evicting thread at a time, once every claimed entry is in its bucket.
    win32::CCriticalSectionLock lock(&section);
    if (!entriesSettled) {
        // Getting here means every entry has been claimed, so each stamp will arrive. The claiming
        // threads never take this lock, so holding it does not block them.
        for (std::uint32_t i = 0; i < capacity; ++i) {
            std::atomic_ref<std::uint32_t> stamp(entries[i].stamp);
            for (std::uint32_t seen = stamp.load(std::memory_order_acquire); seen != frameStamp;
                 seen = stamp.load(std::memory_order_acquire))
                stamp.wait(seen, std::memory_order_acquire);
        }
        entriesSettled = true;
    }
    const std::uint32_t highest = highestBucket.load(std::memory_order_relaxed);
    // With the farthest bucket at 40, a command for bucket 40 or beyond is dropped, while one for
    // bucket 12 takes over an entry from 40. Order within a bucket is not considered.
    if (b >= highest) return;
    // The farthest command makes room for this nearer one.
    S_EFFECT_REGISTER_ENTRY* entry = buckets[highest];
    buckets[highest] = entry->next;
    if (buckets[highest] == nullptr) {
        std::uint32_t lower = highest - 1;
        while (lower > b && buckets[lower] == nullptr) --lower;
        // The search stops at b at the latest, since this command is about to fill it;
        // highestBucket thus always names a bucket with an entry.
        highestBucket.store(lower, std::memory_order_relaxed);
    }
    entry->command = command;
    entry->textureList = currentTextureList;
    entry->depth = t;
    entry->next = buckets[b];
    buckets[b] = entry;
}

// Pushes at the head without a lock. A failed exchange reloads first, and next is set again before
// the retry. Entries are removed only after all pushes have settled, so a head cannot vanish and
// return in between.
void CDX9EffectDisplayList::PushEntry(std::uint32_t b, S_EFFECT_REGISTER_ENTRY* entry) {
    std::atomic_ref<S_EFFECT_REGISTER_ENTRY*> head(buckets[b]);
    S_EFFECT_REGISTER_ENTRY* first = head.load(std::memory_order_relaxed);
    do {
        entry->next = first;
    } while (!head.compare_exchange_weak(first, entry, std::memory_order_release, std::memory_order_relaxed));
}

void CDX9EffectDisplayList::EndFrame(S_EFFECT_DRAW_CONTEXT* context) {
    S_EFFECT_REGISTER_ENTRY* first = nullptr;
    {
        win32::CCriticalSectionLock lock(&section);
        if (openCount.load(std::memory_order_relaxed) == 0) return;
        // Only the call that brings the count to 0 goes on to build; a call with no open frame has
        // already returned.
        if (openCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // Far to near: each bucket's tail leads to the next lower non-empty bucket's head.
        S_EFFECT_REGISTER_ENTRY* tail = nullptr;
        // Starts one above the highest bucket and decrements after the test, so bucket 0 is
        // visited and the unsigned index does not wrap inside the loop.
        for (std::uint32_t b = highestBucket.load(std::memory_order_relaxed) + 1; b-- > 0;) {
            S_EFFECT_REGISTER_ENTRY* head = buckets[b];
            if (head == nullptr) continue;
            if (tail != nullptr) {
                tail->next = head;
            } else {
                first = head;
            }
            tail = head;
            while (tail->next != nullptr) tail = tail->next;
        }
    }
    S_EFFECT_DISPLAY_FRAME* frame = &frames[currentFrame.load()];
    frame->primitiveCount = 0;
    if (context != nullptr && frame->vertices != nullptr) {
        context->textureFrameBlending = textureFrameBlending;
        context->secondSwitch = secondSwitch;
        const std::uint32_t streamVertices =
            frame->stream != nullptr ? frame->stream->GetSize() / sizeof(S_EFFECT_VERTEX) : 0;
        context->BindFrame(frame, streamVertices);
        // The primitive arrays have the same capacity as the entries, so this bound keeps the
        // build inside them.
        for (S_EFFECT_REGISTER_ENTRY* e = first; e != nullptr && frame->primitiveCount < capacity;
             e = e->next)
            context->BuildCommand(*e->command, e->textureList);
        // Refused vertices count as well: 100 used and 20 refused give 120. Draw therefore has to
        // cap its copy by the stream's size.
        frame->vertexCount = context->verticesUsed + context->refusedVertices;
        // Let go before the frame is marked ready, since another thread may take it from then on.
        context->frame = nullptr;
    } else {
        frame->vertexCount = 0;
    }
    // Set even when nothing was built; a frame left filling would hold up Draw, Destroy and the
    // next BeginFrame for good.
    SetState(frame, kReady);
}

// ---- drawing ----

bool CDX9EffectDisplayList::Draw(S_EFFECT_DRAW_CONTEXT* context, IEffectShader* shader,
                                 CSceneContext* sceneContext) {
    if (context == nullptr) return false;
    S_EFFECT_DISPLAY_FRAME* frame = &frames[currentFrame.load()];
    if (frame->stream == nullptr || frame->vertices == nullptr) return false;
    // Marked as drawn before the upload, so that the filling thread cannot take it back meanwhile.
    TakeFrame(frame, kFilling, kFilling, kDrawing);
    void* bits = nullptr;
    frame->stream->Lock(&bits, kLockForWriting);
    if (bits == nullptr) {
        // Freed on failure too, or the thread filling frames would wait on it forever.
        SetState(frame, kFree);
        return false;
    }
    const std::size_t bytes = std::min<std::size_t>(std::size_t{frame->vertexCount} * sizeof(S_EFFECT_VERTEX),
                                                    frame->stream->GetSize());
    std::memcpy(bits, frame->vertices, bytes);
    // Unlocked before drawing, because the device must not draw from a buffer that is still
    // locked.
    frame->stream->GetBuffer()->Unlock();
    const bool drew = context->DrawFrame(frame, shader, sceneContext, &kEffectBlendTables);
    SetState(frame, kFree);
    return drew;
}

}  // namespace zuno
