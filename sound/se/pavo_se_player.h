// The sound-effect player: the handle-based front of the library's sound-effect engine. A call records
// the wish in its handle's request slot and raises pending bits under the player lock; the device core's
// per-frame commit hands the pending requests to the embedded manager on the device thread, ticks it and
// returns finished request slots to their free lists. It lives wholly in memory its creator supplies.
//
// Locks, outermost first: the device's job lock (operations that reach the manager) -> the player lock.
// The device commit holds the device lock and takes the player lock inside it.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "sound/se/pavo_se_manager.h"
#include "sound/se/se_request.h"

class CPavoDeviceCore;

// Play3D flags: the request's flags.
inline constexpr std::uint32_t kSePlay3DDistances = kSeRequestDistances;
inline constexpr std::uint32_t kSePlay3DNoPan = kSeRequestNoPan;
inline constexpr std::uint32_t kSePlay3DSendLevel = kSeRequestSendLevel;

// Status bits.
inline constexpr std::uint32_t kSeStatusSounding = 1;
inline constexpr std::uint32_t kSeStatusPending = 2;
inline constexpr std::uint32_t kSeStatusPaused = 4;

struct SePlayParams {
    std::uint8_t bank;
    std::uint8_t slot;
    std::uint8_t cue;
    std::uint8_t note;  // semitones + 60
    float volume;
    float pitch;  // octaves
    float sendLevel;
    std::uint32_t cutoff;  // Hz
    std::uint32_t reserved;
    std::uint8_t route;  // 0: the bank slot's default
    std::uint8_t reservedBytes[3];
    std::uint32_t startOffsetMs;
    float pan;
};
static_assert(sizeof(SePlayParams) == 36);

struct SePlayParams3D {
    std::uint8_t bank;
    std::uint8_t slot;
    std::uint8_t cue;
    std::uint8_t note;
    float volume;
    float pitch;
    float sendLevel;
    std::uint32_t cutoff;
    std::uint32_t reserved;
    std::uint8_t route;
    std::uint8_t reservedBytes[3];
    std::uint32_t startOffsetMs;
    float position[4];
    float velocity[4];
    float minDistance;
    float maxDistance;
};
static_assert(sizeof(SePlayParams3D) == 72);

// The bytes the player itself takes at the start of its memory, and each request slot.
inline constexpr std::uint32_t kSePlayerSize = 224;
inline constexpr std::uint32_t kSeRequestSlotStride = 112;
inline constexpr std::uint32_t kSeMaxRequestSlots = 240;

class CPavoSePlayer {
public:
    // n x 112 + V x 784 + the bank area + align16(align4(n)) + 224, for n request slots and V voices.
    static std::uint32_t GetRequiredMemory(const SePlayerParams* params);
    // Constructs and initialises a player at the start of memory (16-byte aligned). -5 for a null out
    // (otherwise cleared first), device core, parameters or memory, misaligned or too little memory;
    // Initialize's code when it fails, with nothing left registered.
    static int Create(CPavoSePlayer** out, CPavoDeviceCore* core, const SePlayerParams* params, void* memory,
                      std::uint32_t size);

    CPavoSePlayer();
    ~CPavoSePlayer();
    CPavoSePlayer(const CPavoSePlayer&) = delete;
    CPavoSePlayer& operator=(const CPavoSePlayer&) = delete;

    // Lays out the manager, the request slots and the sounding map in memory and registers with the
    // device, then answers the loaders' loop questions. -5 for bad counts; -1 or -2 from the registration.
    int Initialize(CPavoDeviceCore* core, const SePlayerParams* params, void* memory);
    // Stops answering loop questions, unregisters and releases everything.
    int Shutdown();

    // 0..1, else -5; the manager's level, at once.
    int SetMasterVolume(float volume);
    // Registers a header/data pair with their payload sizes into slot 0 of the bank: 0; -5 for a bad bank
    // or a missing pointer; -11 for a header that is not a cue bank or whose records lie outside it.
    int RegisterBank(std::uint32_t bank, std::uint32_t reserved, const void* header, std::uint32_t headerSize,
                     const void* data, std::uint32_t dataSize);
    // The slot's payloads (null when empty); -5 for bad indices or null outputs.
    int GetBankSlot(std::uint32_t bank, std::uint32_t slot, const void** header, const void** data);
    int UnregisterBank(std::uint32_t bank, std::uint32_t slot);

    // Out handle cleared first (when given); -7 when no slot of the kind is free. Play checks no field.
    int Play(std::uint32_t reserved, const SePlayParams* params, std::uint32_t* handle);
    // -5 unless position and velocity are finite, the distances (flag 0x1) lie in [1.17549e-37,
    // 3.4028235e38] with minimum <= maximum and the send level (flag 0x4) in [0, 10].
    int Play3D(std::uint32_t flags, const SePlayParams3D* params, std::uint32_t* handle);

    // Per-handle calls: -6 for a handle not held, stale or outside the call's slots; 0 on success.
    int SetVolume(std::uint32_t handle, float volume);  // -5 outside 0..1, checked first
    int SetPan(std::uint32_t handle, float pan);        // 2D slots; -5 outside -1..1, checked first
    int SetPosition(std::uint32_t handle, float x, float y, float z);  // 3D slots
    int SetPositionVector(std::uint32_t handle, const float* vector);  // 3D slots; -5 for a vector not finite
    // Mode bit 0 at once, bit 1 with the stop fade (0 here), 0 each instance's own fade-out.
    int Stop(std::uint32_t handle, std::uint32_t mode);
    int Resume(std::uint32_t handle);
    int PauseAll();
    int ResumeAll();
    // The caller gives the handle back; its slot returns once silent.
    int ReleaseHandle(std::uint32_t handle);
    // Status bits: 1 sounding, 2 play pending, 4 paused. -5 for a null out.
    int GetStatus(std::uint32_t handle, std::uint32_t* status);

    // Device commit, step 1: the pending requests go to the manager. Device thread; takes the player lock.
    void ApplyPendingAll();
    // Device commit, step 4: under the player lock, the manager's tick, then finished requests go back to
    // their free lists. Device thread.
    void Tick();

    CPavoSeManager* GetManager() { return &manager; }
    win32::CRITICAL_SECTION* GetLock() { return &lock; }
    const std::uint8_t* GetSoundingMap() const { return soundingMap; }

private:
    std::uint32_t SlotCount() const { return std::uint32_t{slots2D} + slots3D; }
    SeRequestNode* CheckHandle(std::uint32_t handle, std::uint32_t first, std::uint32_t end);
    SeRequestNode* TakeSlot(SeRequestList* freeList, std::uint32_t* handle);
    void ReleaseFinished();
    void ReleaseNode(SeRequestNode* node);
    void ReleaseAll();
    template <class TJob>
    void RunOnDevice(TJob& job);

    CPavoSeManager manager{};
    win32::CRITICAL_SECTION lock;
    CPavoDeviceCore* core = nullptr;
    SeRequestNode* nodes = nullptr;
    std::uint8_t* soundingMap = nullptr;
    std::int32_t registration = -1;
    std::uint8_t slots2D = 0;
    std::uint8_t slots3D = 0;
    SeRequestList free2D{kSeNoNode, kSeNoNode, 0};
    SeRequestList free3D{kSeNoNode, kSeNoNode, 0};
    SeRequestList active{kSeNoNode, kSeNoNode, 0};
};
