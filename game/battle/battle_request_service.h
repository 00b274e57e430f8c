// The battle request queue as the game's mission events reach it: the queue lives with the menus above the
// game (ui/menu/battle_request_queue.h), which implement this entry; the composition root registers it.
#pragma once

#include <cstdint>

class IBattleRequestService {
public:
    // Appends a request (kind 0 an event scene, 1 a progress value pair, 2 a progress entry) unless three
    // wait or a kind 2 comes after others; with workOff the waiting requests are then taken in order. 1 when
    // appended.
    virtual int QueueBattleRequest(std::int32_t kind, std::int32_t value, std::int32_t extra,
                                   int workOff) = 0;

protected:
    ~IBattleRequestService() = default;
};

// The registered service, or null: mission events then queue nothing. Main thread.
void SetBattleRequestService(IBattleRequestService* service);
IBattleRequestService* GetBattleRequestService();
