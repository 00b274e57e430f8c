/*
 * Records a play or a stop as values plus pending bits in the voice's record, and works out the
 * status from the slot's bits. Play ends up in RefreshStatus, so the voice counts as active at
 * once, before its slot has heard of the play. Release leaves an active voice waiting for its
 * stop; the record is cleared once a later RefreshStatus finds it inactive. Nothing here locks the
 * record, so the caller must serialise calls on a voice.
 */
#include "sound/stream/in_memory_stream_voice.h"

#include <algorithm>
#include <atomic>

#include "sound/fx/pavo_panner.h"
#include "sound/stream/pavo_str_file.h"

namespace {

// Shared by every in-memory player, so that a play id is never handed out twice while the counter runs.
std::atomic<std::uint32_t> playCounter{0};

constexpr float kLowPassQ = 0.7071f;

}  // namespace

void InMemoryStreamVoice::Play(CPavoStrFile* newFile, std::uint32_t offset, const InMemoryPlayRequest& play,
                               float playPan, const PavoEmitter* emitter, std::uint32_t mask) {
    // The new reference is taken before the old one is dropped, so replaying the same file does
    // not bring its count to zero in between.
    if (newFile != nullptr) newFile->AddRef();
    if (file != nullptr) file->Release();
    file = newFile;
    fileOffset = offset;
    request = play;
    pending |= kPendingPlay;
    emitterMask = 0;
    if (emitter != nullptr) {
        if ((mask & kInMemoryEmitterPosition) != 0) position = emitter->position;
        if ((mask & kInMemoryEmitterVelocity) != 0) velocity = emitter->velocity;
        if ((mask & kInMemoryEmitterMinimum) != 0) minDistance = emitter->minDistance;
        if ((mask & kInMemoryEmitterMaximum) != 0) maxDistance = emitter->maxDistance;
        emitterMask |= mask;
        pending = ((pending | kPendingEmitter) & ~kPendingPan) | kPending3D;
        is3D = 1;
    } else {
        pan = playPan;
        pending = (pending & ~(kPendingPlay | kPending3D | kPendingEmitter)) | kPendingPlay | kPendingPan;
        is3D = 0;
    }
    // A new play cancels a stop, the ramps, the send level and a pause still waiting.
    pending &= ~(kPendingStop | kPendingVolume | kPendingPitch | kPendingSendLevel | kPendingPause);
    // A cutoff of 0 switches the filter off; others are clamped, so 5 becomes 20 and 24000 becomes
    // 20000.
    filters[0] =
        play.cutoff == 0
            ? StreamFilterDesc{0, 0.0f, 0.0f, 0.0f}
            : StreamFilterDesc{1, static_cast<float>(std::clamp<std::uint32_t>(play.cutoff, 20, 20000)),
                               kLowPassQ, 1.0f};
    filters[1] = StreamFilterDesc{0, 0.0f, 0.0f, 0.0f};
    filterMask = 0x3;
    pending |= kPendingFilters;
    RefreshStatus(status);
    std::uint32_t counter = playCounter.load();
    std::uint32_t advanced;
    do {
        advanced = counter + 1;
        // The shift below keeps the low 24 bits, so a count with those bits zero is skipped:
        // 0xFFFFFF is followed by 0x1000001. No play id is therefore 0.
        if ((advanced & 0xFFFFFF) == 0) ++advanced;
    } while (!playCounter.compare_exchange_weak(counter, advanced));
    playId = (advanced << 8) | index;
}

void InMemoryStreamVoice::Release() {
    if (file != nullptr) file->Release();
    file = nullptr;
    pending &= ~(kPendingPlay | kPending3D);
    if ((status & kActive) != 0) {
        stopFadeMs = 0;
        stopCurve = 0;
        pending |= kPendingStop;
    } else {
        Clear();
    }
}

void InMemoryStreamVoice::RefreshStatus(std::uint32_t bits) {
    status = bits;
    // A play still pending outweighs the slot's bits; without this an idle slot would clear the
    // record and lose the play.
    if ((pending & kPendingPlay) != 0) {
        status |= kActive | kPlaying;
        if ((request.playFlags & 0x1) != 0) status |= kPaused;
    }
    if ((status & kActive) == 0) Clear();
}

void InMemoryStreamVoice::Clear() {
    if (file != nullptr) file->Release();
    file = nullptr;
    pending = 0;
    request.playFlags = 0;
    emitterMask = 0;
    filterMask = 0;
    status = 0;
}
