// What the window's device reset and the movie renderer ask of the screen-sized render targets, which game
// rendering owns above app/: game rendering implements it, the composition root registers it at start-up.
#pragma once

class IScreenTargetService {
public:
    // Before a device reset: every rendering object gives up its screen-sized targets.
    virtual void ReleaseTargets() = 0;
    // After a successful reset: they are made again at the new screen size.
    virtual void RestoreTargets() = 0;
    // The movie renderer's texture was reset: the screen-target pool is no longer held for it.
    virtual void ReleaseMovieHold() = 0;

protected:
    ~IScreenTargetService() = default;
};

// The registered service, or null (its calls are then skipped). Main thread.
void SetScreenTargetService(IScreenTargetService* service);
IScreenTargetService* GetScreenTargetService();
