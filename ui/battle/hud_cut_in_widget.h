// The character cut-in queue: a large portrait sliding in at the left of the screen for a few seconds when an
// objective introduces a character (kind 1), a member joins (2) or leaves (3) the party, and for kind 0.
// Requests wait in a queue of five and show one after another. The HUD holds the one widget outside its slot
// table, updates it every update and draws it with the timer. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudCutInWidget : public CHudWidget {
public:
    static constexpr std::int32_t kQueueLength = 5;
    static constexpr std::int32_t kPartySize = 16;
    static constexpr std::int32_t kIdle = 4;
    static constexpr std::int32_t kKindSpeech = 0;
    static constexpr std::int32_t kKindObjective = 1;
    static constexpr std::int32_t kKindJoined = 2;
    static constexpr std::int32_t kKindLeft = 3;
    static constexpr std::int32_t kNoEntryRow = 206;
    static constexpr std::int32_t kNoCharacterRow = 74;
    static constexpr float kFadeInEnd = 0.2f;

    struct SRequest {
        std::int32_t kind;
        std::int32_t entryRow;
        std::int32_t portrait;
    };
    struct SRecord {
        std::int32_t kind;
        std::int32_t entryRow;
        std::int32_t portrait;
        float time;
    };

    ~CHudCutInWidget() override;
    // Idle records, an empty queue and party list, not armed. 1.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    // Queues the joins and leaves of the party (once armed), then runs the record: an idle one takes the
    // queue's first request, a running one ends after its kind's time.
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    // Into the first free queue entry; dropped when all five wait.
    void Enqueue(std::int32_t kind, std::int32_t entryRow, std::int32_t portrait);
    const SRecord* RecordAt(std::int32_t slot) const;
    // The seconds a cut-in of the kind shows, and when it starts fading out.
    static float EndTime(std::int32_t kind);
    static float FadeOutStart(std::int32_t kind);

    SRecord* ring = nullptr;
    std::int32_t armed = 0;
    // Five requests, oldest first, and the stop entry.
    SRequest queue[kQueueLength + 1] = {};
    std::int32_t partyRows[kPartySize] = {};
    std::int32_t partyPortraits[kPartySize] = {};

private:
    void QueuePartyChanges();
    void DrawPortrait(const SRecord& r, float left, float top, float size, std::int32_t grey,
                      std::int32_t alpha) const;
    void DrawNamePlate(const SRecord& r, std::int32_t alpha) const;
    void DrawSpeechBubble(std::int32_t alpha) const;
};

// Queues a cut-in on the HUD's queue; nothing in split screen or without the queue.
void EnqueueCutIn(std::int32_t kind, std::int32_t entryRow, std::int32_t portrait);
