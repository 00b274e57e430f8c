// One play of one cue: the voices that play its chosen tracks, the request's parameters, its priority,
// its 3D emitter and the changes its next tick carries out. A plain record in the sound-effect manager's
// pool, driven on the device thread.
#pragma once

#include <cstdint>

#include "sound/fx/pavo_panner.h"
#include "sound/se/se_random.h"
#include "sound/se/se_request.h"
#include "sound/se/se_voice.h"

class CPavoDeviceCore;
struct SeBankEntry;
struct SeBankSlot;

// Instance flags.
inline constexpr std::uint16_t kSeInstanceStartPending = 0x1;
inline constexpr std::uint16_t kSeInstanceStop = 0x2;
inline constexpr std::uint16_t kSeInstancePause = 0x4;
inline constexpr std::uint16_t kSeInstanceResume = 0x8;
inline constexpr std::uint16_t kSeInstanceVolume = 0x10;
inline constexpr std::uint16_t kSeInstancePitch = 0x20;
inline constexpr std::uint16_t kSeInstancePan = 0x40;
inline constexpr std::uint16_t kSeInstanceCutoff = 0x80;
inline constexpr std::uint16_t kSeInstanceSendLevel = 0x100;

// The low 24 bits of a key name the cue (bank, slot, cue); the top byte is the note.
constexpr std::uint32_t MakeSeKey(std::uint8_t bank, std::uint8_t slot, std::uint8_t cue, std::uint8_t note) {
    return bank | (std::uint32_t{slot} << 8) | (std::uint32_t{cue} << 16) | (std::uint32_t{note} << 24);
}
inline constexpr std::uint32_t kSeCueKeyMask = 0xFFFFFF;

struct SeInstance {
    SeInstance* next;
    SeInstance* previous;
    PavoEmitter emitter;
    pavo::impl::se::CSeVoice* voices;  // chained through nextInInstance
    std::uint32_t fadeInMs;
    std::uint32_t fadeOutMs;
    std::uint32_t key;
    std::uint32_t requestSlot;
    float bankLevel;
    float pitchRatio;
    float volume;
    float pitch;
    float pan;
    std::uint32_t cutoff;
    float sendLevel;
    std::uint16_t priority;
    std::uint16_t flags;
    std::uint8_t group;
    std::uint8_t positional;  // a 3D play
    std::uint8_t route;
    std::uint8_t voice3D;  // 3D and panned by the emitter

    std::uint8_t Bank() const { return static_cast<std::uint8_t>(key); }
    std::uint8_t Slot() const { return static_cast<std::uint8_t>(key >> 8); }

    // Fills the instance from the request and the cue and sets up one voice of its chain per selected
    // track. E_FAIL when the chain is shorter than the tracks selected, else 0.
    win32::HRESULT Start(SeRandom* random, std::uint32_t trackMask, const SeBankEntry& entry,
                         const SeBankSlot& slot, const SePlayRequest& request, bool is3D,
                         std::uint8_t outputRoute);
    // Carries out the pending changes and advances every voice.
    void Tick(CPavoDeviceCore* core, std::uint32_t now, const PavoPanner& panner, std::uint32_t operationSet);
    // Every voice idle, its source voice destroyed.
    void ReleaseVoices();
    // A voice still sounds or is on its way to.
    bool IsAlive() const;
};
