// The process-wide game-system manager: it makes and keeps the shared rendering, effect and stage
// singletons, and holds the play sessions. For now a stand-in that records its calls and makes only the
// singletons whose screen-sized targets the application rebuilds after a device reset (the tagged node
// pools, the scene render settings, the post-effect layer and the stage frame driver) and the effect
// manager whose resource slots the game start loads.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CGameSystemManager {
public:
    // Start-up of the shared singletons; the argument is not used. 0 when the application is closing or
    // a singleton cannot be made.
    int Initialize(std::int32_t unused);
    // Releases what the current play session loaded; any time, also twice.
    void ReleaseSession();
    // Releases every singleton that Initialize made.
    void Shutdown();

    zuno::IMemoryAllocator* allocator = nullptr;
};

// The existing manager, or a new one on the allocator; null when it cannot be made.
CGameSystemManager* CreateGameSystemManager(zuno::IMemoryAllocator* allocator);
// Shuts the manager down and frees it; nothing when there is none.
void ReleaseGameSystemManager();
CGameSystemManager* GetGameSystemManager();
