/*
 * Holds what the gallery needs: a texture set, an icon strip, four pictures and a worker thread
 * with two events. The worker loads nothing; it signals ready, waits for go and repeats until
 * asked to stop. Load builds everything in one pass, and ReleaseMade takes it down again, worker
 * first, both for Release and for a Load that fails part way.
 */
#include "ui/resources/gallery_resource.h"

#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "platform/win32/win32_sync.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"

namespace {

CGalleryResource g_galleryResource;

constexpr int kUiPool = 13;
constexpr int kSystemPool = 1;
constexpr int kLargePool = 6;

constexpr std::uint32_t kPictureFiles[CGalleryResource::kPictureCount] = {3558, 3559, 3560, 3561};
// The last picture is large: its file is read into the large pool.
constexpr std::int32_t kLargePicture = 3;

constexpr std::int32_t kWorkerLevel = 3;
constexpr std::uint32_t kWorkerStack = 0x8000;

zuno::CDX9TexContext* LoadLargePicture(std::uint32_t fileId) {
    zuno::IMemoryAllocator* pool = GetPool(kLargePool);
    if (pool == nullptr) return nullptr;
    std::uint32_t size = 0;
    void* image = LoadFileById(fileId, pool, &size);
    if (image == nullptr) return nullptr;
    zuno::CDX9TexContext* texture = CreateTextureFromFileImage(image, size, 0);
    // The texture is made by now, so the large pool holds the file only during this call.
    pool->Free(image);
    return texture;
}

}  // namespace

int CGalleryResource::Load() {
    if (loaded != 0) return 1;
    ownerPool = GetPool(kUiPool);
    textureSet = NewGameObject<CTextureSet>(ownerPool, kTextureBase);
    if (textureSet == nullptr || !textureSet->Load()) {
        ReleaseMade();
        return 0;
    }
    GetIconStripSet().LoadLanguageUiTextures(kIconStrip);
    for (std::int32_t i = 0; i < kPictureCount; ++i) {
        // A picture that cannot be loaded stays null and does not fail Load.
        pictures[i] =
            i == kLargePicture ? LoadLargePicture(kPictureFiles[i]) : LoadTextureFile(kPictureFiles[i]);
    }
    threadPool = GetPool(kSystemPool);
    worker = CreateNamedThread(threadPool, this, &CGalleryResource::ThreadMain, kWorkerLevel, false,
                               kWorkerStack, "CGalleryResource");
    goEvent = CreateEventHolder(threadPool, false);
    readyEvent = CreateEventHolder(threadPool, true);
    // One test serves all three, because ReleaseMade checks each for null itself.
    if (worker == nullptr || goEvent == nullptr || readyEvent == nullptr) {
        ReleaseMade();
        return 0;
    }
    readyEvent->Reset();
    // Woken only once both events exist: ThreadMain returns at once when IsRunning finds one of
    // them missing.
    worker->Wake();
    loaded = 1;
    return 1;
}

void CGalleryResource::Release() {
    // After a failed Load there is nothing left to do here, since Load has already called
    // ReleaseMade.
    if (loaded == 0) return;
    // A ready signal the scene state did not take.
    if (IsRunning() != 0) readyEvent->IsSet();
    ReleaseMade();
}

void CGalleryResource::ReleaseMade() {
    if (worker != nullptr) {
        // The stop request goes first, so that the worker woken by go ends at once.
        worker->GetStopEvent()->Set();
        if (readyEvent != nullptr) readyEvent->Reset();
        if (goEvent != nullptr) goEvent->Set();
        worker->Destroy(threadPool);
        threadPool->Free(worker);
        worker = nullptr;
    }
    // The events outlast the worker, which waits on one and sets the other. threadPool is cleared
    // after them because both Destroy calls take it.
    if (readyEvent != nullptr) readyEvent->Destroy(threadPool);
    if (goEvent != nullptr) goEvent->Destroy(threadPool);
    readyEvent = nullptr;
    goEvent = nullptr;
    threadPool = nullptr;
    for (std::int32_t i = kPictureCount - 1; i >= 0; --i) {
        if (pictures[i] != nullptr) pictures[i]->Release();
        pictures[i] = nullptr;
    }
    GetIconStripSet().ReleaseStrip(kIconStrip);
    if (textureSet != nullptr) {
        textureSet->Unload();
        DeleteGameObject(textureSet, ownerPool);
    }
    textureSet = nullptr;
    ownerPool = nullptr;
    loaded = 0;
}

// Tells that the worker and both events exist, not that the thread is executing at this moment.
int CGalleryResource::IsRunning() const {
    return worker != nullptr && goEvent != nullptr && readyEvent != nullptr ? 1 : 0;
}

bool CGalleryResource::IsReady() const {
    return readyEvent != nullptr && readyEvent->IsSet();
}

std::uint32_t CGalleryResource::ThreadMain(CNamedThread* thread, void* self) {
    const auto* gallery = static_cast<const CGalleryResource*>(self);
    while (gallery->IsRunning() != 0) {
        gallery->readyEvent->Set();
        win32::WaitForSingleObject(gallery->goEvent->Get(), win32::INFINITE);
        // Tested straight after the wait, so a go sent together with a stop request ends the loop
        // without another ready signal. Any other go leads back to the top, where ready is set
        // again.
        if (thread->IsStopRequested()) break;
    }
    return 0;
}

CGalleryResource& GetGalleryResource() {
    return g_galleryResource;
}
