// The screen-target pool: four plain screen-sized render targets (the second tagged pool of game
// rendering) that screen effects, stage and scene drawing borrow for off-screen work. Made by the
// game-system start-up, emptied around a device reset and released at shutdown. Main thread only.
#pragma once

#include "app/screen_target_service.h"
#include "draw2d/tagged_pool.h"

class CScreenTargetPool final : public CTaggedPool {
public:
    // An empty pool living in `owner`; Create gives it its nodes and targets.
    explicit CScreenTargetPool(zuno::IMemoryAllocator* owner) : CTaggedPool(kPlainTargetFill, owner) {}
};

// Makes the second pool on the allocator (its nodes not yet created); false, with nothing changed, when it
// already exists or there is no memory.
bool CreateTargetPool(zuno::IMemoryAllocator* allocator);

// Rendering objects with screen-sized targets give them up before a device reset and rebuild them after a
// successful one; objects that do not exist are skipped.
void ReleaseScreenTargets();
void RestoreScreenTargets();

// The window's and the movie renderer's view of the screen targets (app/screen_target_service.h).
class CScreenTargetService final : public IScreenTargetService {
public:
    void ReleaseTargets() override { ReleaseScreenTargets(); }
    void RestoreTargets() override { RestoreScreenTargets(); }
    void ReleaseMovieHold() override;
};
