// The base of every task the mission's task queue runs: mission events and battle message generators.
#pragma once

#include <cstdint>

// A task's identity as the mid-battle image names it: its class and, for a mission event,
// (event index << 16) | group index.
struct STaskId {
    std::uint32_t taskClass;
    std::uint32_t id;
};

class CBattleTask {
public:
    static constexpr std::uint8_t kTypeEvent = 0;
    static constexpr std::uint8_t kTypeGenerator = 1;
    static constexpr std::int32_t kDefaultPriority = 10;
    static constexpr std::int32_t kUnstamped = -1;
    // The size of the base's plain saved image.
    static constexpr std::uint32_t kBaseStateBytes = 24;

    // Task flags. 0x10 asks the queue to wait one frame (it becomes 0x04, which is then consumed); 0x08
    // holds the queue every frame.
    static constexpr std::uint8_t kFlagDelayDone = 0x04;
    static constexpr std::uint8_t kFlagHold = 0x08;
    static constexpr std::uint8_t kFlagDelay = 0x10;
    static constexpr std::uint8_t kFlagDelayMask = kFlagDelayDone | kFlagHold | kFlagDelay;
    // An end-of-battle event (kind 7 or 8) was queued.
    static constexpr std::uint8_t kFlagEndEvent = 0x20;
    // The task has started: it keeps its place when others are inserted by priority.
    static constexpr std::uint8_t kFlagStarted = 0x40;
    // Triggered by the online peer.
    static constexpr std::uint8_t kFlagRemote = 0x80;

    CBattleTask() = default;
    virtual ~CBattleTask() = default;
    CBattleTask(const CBattleTask&) = delete;
    CBattleTask& operator=(const CBattleTask&) = delete;

    // The plain 24-byte image of the base fields; the end, or null when it does not fit before limit.
    virtual std::uint8_t* SaveState(std::uint8_t* out, std::uint8_t* limit) const;
    // Reads the base image back; the end, or null when the bytes up to end do not hold it.
    virtual const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end);
    // Whether the task may be queued now.
    virtual int CanQueue() const;
    // Runs the task at the head of the queue; 1 when it is done.
    virtual int Update() = 0;
    // Called once the task has left the queue.
    virtual void Finish();
    virtual std::uint32_t GetSpeechCount() const;
    virtual std::uint32_t GetKind() const;
    // Called on every task when the queue is re-sorted.
    virtual void OnReorder();
    // The delay handshake: 1 when the queue may run the task now.
    virtual int ConsumeDelay();
    virtual void GetId(STaskId& out) const;

    std::uint8_t taskClass = kTypeEvent;
    std::uint8_t taskFlags = 0;
    std::int32_t priority = kDefaultPriority;
    std::int32_t onlineGroup = kUnstamped;
    std::int32_t onlineEvent = kUnstamped;
    std::int32_t randomState = kUnstamped;
    std::uint8_t sent = 0;
};
