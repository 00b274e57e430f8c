// What a sound-effect request is as the engine reads it, and the request slots of the player that carry
// requests from the game's threads to the device thread, linked in lists by slot index.
#pragma once

#include <cstdint>

// Request flags.
inline constexpr std::uint32_t kSeRequestDistances = 0x1;  // minimum and maximum distance given
inline constexpr std::uint32_t kSeRequestNoPan = 0x2;      // 3D without panning
inline constexpr std::uint32_t kSeRequestSendLevel = 0x4;  // send level given

struct SePlayRequest {
    std::uint32_t slotIndex;  // the request slot, reported back in the sounding map
    std::uint8_t bank;
    std::uint8_t slot;
    std::uint8_t cue;
    std::uint8_t note;  // semitones + 60
    std::uint32_t flags;
    float volume;
    float pitch;        // octaves
    float position[3];  // a plain play's pan is position[0]
    float velocity[3];
    float minDistance;
    float maxDistance;
    float sendLevel;
    std::uint32_t cutoff;  // Hz
    std::uint32_t startOffsetMs;
    std::uint8_t route;  // 0: the bank slot's default
};

// Node flags.
inline constexpr std::uint16_t kSeNodeSounding = 0x01;
inline constexpr std::uint16_t kSeNodePlayPendingStatus = 0x02;  // read by the status, never set
inline constexpr std::uint16_t kSeNodePaused = 0x08;
inline constexpr std::uint16_t kSeNode3D = 0x20;
inline constexpr std::uint16_t kSeNodeHeld = 0x40;
inline constexpr std::uint16_t kSeNodeAllocated = 0x80;

// Pending bits: what the next commit hands to the manager.
inline constexpr std::uint16_t kSePendingVolume = 0x0001;
inline constexpr std::uint16_t kSePendingPitch = 0x0002;
inline constexpr std::uint16_t kSePendingPan = 0x0004;
inline constexpr std::uint16_t kSePendingPosition = 0x0008;
inline constexpr std::uint16_t kSePendingVelocity = 0x0010;
inline constexpr std::uint16_t kSePendingDistances = 0x0060;
inline constexpr std::uint16_t kSePendingCutoff = 0x0080;
inline constexpr std::uint16_t kSePendingPause = 0x0100;
inline constexpr std::uint16_t kSePendingResume = 0x0200;
inline constexpr std::uint16_t kSePendingSendLevel = 0x0400;
inline constexpr std::uint16_t kSePendingUpdates = 0x07FF;
inline constexpr std::uint16_t kSePendingPlay = 0x4000;
inline constexpr std::uint16_t kSePendingStop = 0x8000;

inline constexpr std::uint16_t kSeNoNode = 0xFFFF;

class CPavoSeManager;

struct SeRequestNode {
    std::uint16_t next;
    std::uint16_t previous;
    std::uint32_t handle;  // (counter << 16) | slot index; 0 when free
    std::uint16_t flags;
    std::uint16_t pending;
    std::uint32_t age;
    std::uint32_t stopMode;
    std::uint32_t stopFadeMs;
    SePlayRequest request;

    // Cleared, with its slot index recorded.
    void Init(std::uint16_t index);
    // A new handle from the process-wide counter, whose low half is never 0; the node becomes allocated.
    void AssignHandle();
    // Hands the pending bits to the manager: a play (unless a pause holds it back), else the updates and a
    // stop; then clears them. Device thread.
    void ApplyPending(CPavoSeManager* manager);
};

// A list of request slots by index (head, tail, count), doubly linked through the nodes.
struct SeRequestList {
    std::uint16_t head;
    std::uint16_t tail;
    std::uint16_t count;

    void Clear();
    void PushBack(SeRequestNode* nodes, std::uint16_t index);
    // Removes and answers the first node (its links cleared), or null when empty.
    SeRequestNode* PopFront(SeRequestNode* nodes);
    void Remove(SeRequestNode* nodes, std::uint16_t index);
};

// The process-wide handle counter: tests start it where they need.
void SetSeHandleCounterForTest(std::uint32_t value);
