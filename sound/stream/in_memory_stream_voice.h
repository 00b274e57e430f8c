// One voice of the in-memory stream player: the record that the player's calls fill and that the
// in-memory stream engine turns into its slot's stream commands at each tick. Reused by every play on
// the voice.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "sound/stream/stream_filter_desc.h"

class CPavoStrFile;
struct PavoEmitter;

// The play part of an in-memory play, as the player converts it from its public records.
struct InMemoryPlayRequest {
    std::uint32_t playFlags;  // bit 0: start paused
    std::uint8_t route;
    std::uint8_t unused[3];
    std::uint32_t startPosition;
    std::uint32_t fadeInMs;
    std::uint32_t fadeCurve;
    float volume;
    float pitch;  // octaves
    float sendLevel;
    std::uint32_t cutoff;  // Hz, 0: none
};
static_assert(sizeof(InMemoryPlayRequest) == 36);

// Emitter fields a 3D play or change names.
inline constexpr std::uint32_t kInMemoryEmitterPosition = 0x1;
inline constexpr std::uint32_t kInMemoryEmitterVelocity = 0x2;
inline constexpr std::uint32_t kInMemoryEmitterMinimum = 0x4;
inline constexpr std::uint32_t kInMemoryEmitterMaximum = 0x8;

struct InMemoryStreamVoice {
    // Status bits.
    static constexpr std::uint32_t kActive = 0x1;
    static constexpr std::uint32_t kPlaying = 0x2;
    static constexpr std::uint32_t kPaused = 0x8;
    // Pending changes.
    static constexpr std::uint32_t kPendingPlay = 0x1;
    static constexpr std::uint32_t kPending3D = 0x2;
    static constexpr std::uint32_t kPendingStop = 0x4;
    static constexpr std::uint32_t kPendingVolume = 0x8;
    static constexpr std::uint32_t kPendingPitch = 0x10;
    static constexpr std::uint32_t kPendingPan = 0x20;
    static constexpr std::uint32_t kPendingEmitter = 0x40;
    static constexpr std::uint32_t kPendingSendLevel = 0x80;
    static constexpr std::uint32_t kPendingPause = 0x200;
    static constexpr std::uint32_t kPendingFilters = 0x400;

    InMemoryStreamVoice* next;
    InMemoryStreamVoice* previous;
    std::uint32_t index;
    std::uint32_t playId;  // (play counter << 8) | index
    std::uint32_t status;
    std::uint32_t pending;
    CPavoStrFile* file;  // one reference while a play is pending
    std::uint32_t fileOffset;
    InMemoryPlayRequest request;
    std::uint32_t stopFadeMs;
    std::uint32_t stopCurve;
    float volumeTarget;
    std::uint32_t volumeMs;
    float pitchTarget;
    std::uint32_t pitchMs;
    float pan;
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 velocity;
    float minDistance;
    float maxDistance;
    std::uint32_t emitterMask;
    float sendLevel;
    std::uint8_t pause;  // 1 pause, 0 resume
    std::uint32_t pauseFadeMs;
    std::uint32_t filterMask;
    StreamFilterDesc filters[2];
    std::uint8_t is3D;
    std::uint8_t listed;  // on the player's active list

    // Takes the file and the play: a 3D play with the emitter's fields that mask names, else with pan.
    void Play(CPavoStrFile* newFile, std::uint32_t offset, const InMemoryPlayRequest& play, float playPan,
              const PavoEmitter* emitter, std::uint32_t mask);
    // Drops a pending play; an active voice gets an immediate stop, an idle one is cleared.
    void Release();
    // The status from the slot's bits and what is still pending; an inactive record is cleared.
    void RefreshStatus(std::uint32_t bits);
    // Forgets every pending change and the status; the links, index and play id stay.
    void Clear();
};
