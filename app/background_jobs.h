// Background jobs of kinds 6 to 23: content that a running battle or menu loads and releases while it goes
// on (a character joins or leaves a battle, the hub changes the displayed character, an event scene or a
// sound set is loaded). Callers post a request; the background read manager runs the kind's work routine
// on its worker thread, with the kind as the job's key. Character changes of a running battle (kinds 6 to
// 8) are also noted in the battle section, so that a battle resumed from a snapshot replays them.
#pragma once

#include <cstdint>

#include "app/back_read_mgr.h"

inline constexpr std::uint32_t kFirstBackgroundJobKind = 6;
inline constexpr std::uint32_t kLastBackgroundJobKind = 23;
inline constexpr int kBackgroundJobKindCount = kLastBackgroundJobKind - kFirstBackgroundJobKind + 1;
// Kinds that change a character of a running battle: noted for a resume, and what IsResourceLoadIdle asks.
inline constexpr std::uint32_t kCharacterJobKinds[] = {6, 7, 8};

// Ten 32-bit words: 0, the kind, the kind's six arguments, 0 and 0.
struct CBackgroundJobRequest {
    static constexpr int kWordCount = 10;
    static constexpr int kKindWord = 1;
    static constexpr int kFirstArgumentWord = 2;
    static constexpr int kArgumentCount = 6;

    // Nothing for a kind outside 6 to 23. Otherwise queues the kind's work with a copy of the request at
    // priority 3 (a full queue drops it) and, for kinds 6 to 8, notes the request in the battle section.
    void Submit() const;

    std::uint32_t words[kWordCount];
};
static_assert(sizeof(CBackgroundJobRequest) == 40, "noted in the battle section as it is");

// Builds the request from the kind and its six arguments and submits it.
void SubmitBackgroundJob(std::uint32_t kind, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                         std::uint32_t a3, std::uint32_t a4, std::uint32_t a5);

// 1 when no job of kind 6, 7 or 8 for the character is queued or running (and when there is no background
// read manager); the roster and the AI wait with it before they use a character.
int IsResourceLoadIdle(std::int32_t character);
