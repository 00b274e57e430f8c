// The gallery's resources: a texture set with its layout, four large pictures and icon strip 2, loaded when
// the gallery scene state starts and released when it ends, and the gallery's worker thread. The worker
// loads nothing: it signals the ready event whenever it is idle and sleeps until the go event; the scene
// state polls the ready event before it finishes, and Release wakes the worker so that it ends. Load and
// Release run on the main thread; the two threads meet only through the events.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
}  // namespace zuno
class CEventHolder;
class CNamedThread;
class CTextureSet;

class CGalleryResource {
public:
    static constexpr std::uint32_t kTextureBase = 3580;
    static constexpr std::int32_t kPictureCount = 4;
    static constexpr std::int32_t kIconStrip = 2;

    // The texture set, strip 2, pictures 3558 to 3561 (a missing picture stays null), then the worker
    // and its two events. 0 when the texture set, the worker or an event cannot be made; what this load
    // made is released again.
    int Load();
    // Ends the worker, closes the events and drops the textures; nothing when not loaded.
    void Release();
    // 1 while the worker and both events exist.
    int IsRunning() const;
    // The scene state's poll: true when the worker has signalled that it is idle, consuming the signal.
    bool IsReady() const;

    int IsLoaded() const { return loaded; }
    const CTextureSet* GetTextureSet() const { return textureSet; }
    zuno::CDX9TexContext* GetPicture(std::int32_t index) const { return pictures[index]; }
    const CNamedThread* GetWorker() const { return worker; }
    CEventHolder* GetReadyEvent() const { return readyEvent; }

    // Owned by the gallery screens.
    std::int32_t galleryFlag = 0;

private:
    // On the worker.
    static std::uint32_t ThreadMain(CNamedThread* thread, void* self);
    void ReleaseMade();

    zuno::IMemoryAllocator* ownerPool = nullptr;
    std::int32_t loaded = 0;
    CTextureSet* textureSet = nullptr;
    zuno::CDX9TexContext* pictures[kPictureCount] = {};
    zuno::IMemoryAllocator* threadPool = nullptr;
    CNamedThread* worker = nullptr;
    // Manual reset: once set, it stays set until the worker is gone.
    CEventHolder* goEvent = nullptr;
    // Automatic reset: each poll that finds it set consumes it.
    CEventHolder* readyEvent = nullptr;
};

CGalleryResource& GetGalleryResource();
