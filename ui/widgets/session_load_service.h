// What the loading screen's session load asks of the composition root above the UI: beginning a session on
// the game-system manager and running its load steps. The root implements it and registers it at start-up.
#pragma once

class CGameSessionParam;

class ISessionLoadService {
public:
    // Begins the session on the game-system manager; false (nothing begun) without the manager.
    virtual bool BeginSession(const CGameSessionParam& param) = 0;
    // Runs (direct) or queues the steps of load-step list 0, 1 or 2; 1 when all ran or were queued, 0 when a
    // direct step failed, a job could not be queued or the list does not exist.
    virtual int RunLoadSteps(int list, int direct) = 0;

protected:
    ~ISessionLoadService() = default;
};

// The registered service, or null (no session can be loaded). Main thread.
void SetSessionLoadService(ISessionLoadService* service);
ISessionLoadService* GetSessionLoadService();
