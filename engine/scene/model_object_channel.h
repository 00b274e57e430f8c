// The model update channel: the main thread records one job per animated model into the back list, and
// the channel's worker thread runs the front list one frame behind: motion sampling and blending, poses,
// bone and skinning matrices, and the cloth steps it hands to the cloth channel. Flip is the one place
// where the lists change hands.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "engine/scene/cloth_channel.h"
#include "platform/win32/win32_types.h"

namespace zuno {

class CClothChannel;
class CDX9SimpleThread;
class CModelData;
class IMemoryAllocator;
struct S_MODEL_OBJECT;
struct S_POSE_BONE;
using ThreadRoutine = std::uint32_t (*)(CDX9SimpleThread* thread, void* userData);

// The counts one job list is sized for: count 0 counts jobs, the others commands by their argument size,
// each weighted by its 32-bit words.
struct S_MODEL_CHANNEL_BUDGET {
    static constexpr std::uint32_t kCountCount = 29;
    static constexpr std::uint32_t kWeights[kCountCount] = {8, 3, 6, 7, 2, 3, 2, 2, 1, 0, 2, 0, 2, 2, 3,
                                                             4, 5, 2, 2, 1, 2, 5, 2, 3, 4, 2, 2, 2, 3};

    // 4 x the weighted sum, rounded up to 16 bytes.
    std::uint64_t JobListSize() const;

    std::uint32_t counts[kCountCount];
};

// The model channel's creation parameters: thread routine (null: ThreadMain), stack bytes (0: 16,384),
// priority level, a word nobody reads, and the bone records of the scratch pose.
struct S_MODEL_CHANNEL_DESC {
    ThreadRoutine routine;
    std::uint32_t stackSize;
    std::int32_t priorityLevel;
    std::uint32_t unread;
    std::uint32_t poseBones;
};

// The head of one job in a list: the model object's bone sets, then up to 8 command bytes (0 ends the job
// early); the commands' arguments follow the head back to back.
struct S_MODEL_JOB {
    CModelData* modelData;
    CModelData* secondModelData;  // null without a second bone set
    S_MATRIX44* boneMatrices;
    S_MATRIX44* secondBoneMatrices;
    std::uint16_t boneSetIndex;
    std::uint16_t secondBoneSetIndex;
    std::int32_t linkIndex;  // into the second set, -1 for none
    std::uint8_t commands[8];

    // The temporary model object records a job runs on: the primary, linked to second when the job has a
    // second bone set.
    void BuildObjects(S_MODEL_OBJECT* primary, S_MODEL_OBJECT* second) const;
};
static_assert(sizeof(S_MODEL_JOB) == 48);

// One list: its buffer, capacity and use. The worker empties the front list's counts when it is done.
struct S_MODEL_JOB_LIST {
    std::uint8_t* start;
    std::uint32_t capacity;
    std::uint32_t bytesUsed;
    std::atomic<std::uint32_t> jobCount;
};

// The header at the start of the channel's block.
struct S_MODEL_JOB_LISTS {
    static constexpr std::uint32_t kTag = 0x30304D4F;  // "OM00"

    std::uint32_t tag;
    std::atomic<std::uint32_t> front;  // the list the worker runs
    std::atomic<std::uint32_t> ready;  // set by the worker when it has started
    CDX9SimpleThread* thread;
    S_MODEL_JOB_LIST lists[2];
};

class CModelObjectChannel : public CCountedResource {
public:
    static constexpr std::uint32_t kAllocationTag = 12;
    static constexpr std::uint32_t kDefaultStack = 16384;
    static constexpr std::uint32_t kMaxCommands = 8;
    static constexpr std::uint8_t kLastCommand = 30;
    static constexpr std::uint32_t kGroupSize = 16;  // the worker yields after each group of jobs

    // The argument bytes of each command (0 for none and for opcodes that do nothing).
    static std::uint32_t ArgumentBytes(std::uint8_t op);

    // Main thread. Waits until the worker is done with the front list and every cloth job it issued, then
    // makes the filled back list the front and wakes the worker when it holds jobs.
    void Flip();

    // Producer side, main thread. A job is refused while one is open or when its head no longer fits.
    bool BeginJob(const S_MODEL_OBJECT* object);
    // False without an open job, after 8 commands, or when the arguments do not fit the list.
    bool AddCommand(std::uint8_t op, const void* arguments);
    template <class TArguments>
        requires std::is_class_v<TArguments>
    bool AddCommand(std::uint8_t op, const TArguments& arguments) {
        return sizeof(TArguments) == ArgumentBytes(op) && AddCommand(op, static_cast<const void*>(&arguments));
    }
    void CloseJob() { openJob = nullptr; }

    // The worker routine: runs each front list handed to it; ends when woken with an empty one.
    static std::uint32_t ThreadMain(CDX9SimpleThread* thread, void* channel);
    // Runs one job; answers the start of the next.
    const std::uint8_t* RunJob(const std::uint8_t* job);

    // Last release: drains and ends the worker, joins it and releases the cloth channel.
    void Destroy() override;

    IMemoryAllocator* allocator = nullptr;
    S_MODEL_JOB_LISTS* lists = nullptr;
    CClothChannel* cloth = nullptr;
    S_CLOTH_JOB_COUNTER pending;  // cloth jobs issued and not yet run
    S_MODEL_JOB_LIST* back = nullptr;
    S_MODEL_JOB* openJob = nullptr;
    const S_MODEL_OBJECT* openObject = nullptr;
    std::uint32_t commandCount = 0;
    S_POSE_BONE* pose = nullptr;
    std::uint32_t poseBones = 0;
    win32::HANDLE listDone = nullptr;  // auto-reset; set by the worker each time it empties the front list
    win32::HANDLE started = nullptr;   // auto-reset; set by the worker once it runs

private:
    friend CModelObjectChannel* CreateModelObjectChannel(const S_MODEL_CHANNEL_BUDGET* budget, CClothChannel* cloth,
                                                         const S_MODEL_CHANNEL_DESC* desc,
                                                         IMemoryAllocator* allocator);
    ~CModelObjectChannel() override = default;

    void RunCommand(std::uint8_t op, const std::uint8_t* arguments, S_MODEL_OBJECT* primary,
                    const S_MODEL_JOB* job);
};

// Command arguments as the list stores them, by shape.
struct S_CMD_MOTIONS_PER_BONE {  // 1
    const void* motionA;
    const void* motionB;
    const std::uint8_t* selectors;
    float timeA;
    float timeB;
    float weight;
    std::uint16_t trackA;
    std::uint16_t trackB;
};
struct S_CMD_MOTIONS {  // 2
    const void* motionA;
    const void* motionB;
    float timeA;
    float timeB;
    float weight;
    std::uint16_t trackA;
    std::uint16_t trackB;
};
struct S_CMD_MOTIONS2 {  // 3
    const void* motionA;
    const void* motionB;
    float timeA;
    float timeB;
    float weight;
};
struct S_CMD_MOTION {  // 4, 23
    const void* motion;
    float time;
    std::uint16_t track;
};
struct S_CMD_MOTION2 {  // 5, 24, 29
    const void* motion;
    float time;
};
struct S_CMD_WORLD {  // 7
    std::uint8_t subMode;
    const S_MATRIX44* root;
};
struct S_CMD_WORLD_SCALED {  // 8
    std::uint8_t subMode;
    const S_MATRIX44* root;
    const S_VECTOR4* scales;
};
struct S_CMD_COMBINE {  // 9
    std::int32_t mode;
    const S_MATRIX44* matrices;
};
struct S_CMD_SKINNING {  // 10
    void* output;
    std::uint8_t subMode;
    std::uint8_t mode;
};
struct S_CMD_CLOTH {  // 13
    S_CLOTH_SET* set;
    float dt;
};
struct S_CMD_CLOTH_SKINNING {  // 14
    void* output;
    std::uint8_t unread[2];
    S_CLOTH_SET* set;
    float dt;
};
struct S_CMD_CLOTH_RESET {  // 15
    S_CLOTH_SET* set;
};
struct S_CMD_EDITS {  // 16, 26
    std::uint32_t count;
    const void* entries;
};
struct S_CMD_CONSTRAINTS {  // 17
    S_VECTOR4* output;
};
struct S_CMD_POSE_COPY {  // 18, 27
    std::uint32_t direction;  // non-zero: the pose out into the buffer
    S_POSE_BONE* buffer;
};
struct S_CMD_POSE_PER_BONE {  // 19
    const void* motion;
    const std::uint8_t* selectors;
    float time;
    float weight;
    std::uint16_t track;
};
struct S_CMD_POSE_BLEND {  // 20
    const void* motion;
    float time;
    float weight;
    std::uint16_t track;
};
struct S_CMD_POSE_BLEND2 {  // 21, 28
    const void* motion;
    float time;
    float weight;
};
struct S_CMD_POSE_PER_BONE2 {  // 22
    const void* motion;
    const std::uint8_t* selectors;
    float time;
    float weight;
};

// The channel with one reference (null allocator: the engine default), holding a reference to the cloth
// channel when one is given; its worker has started when this returns. Null when the list size passes 32
// bits, or the memory or the thread cannot be made.
CModelObjectChannel* CreateModelObjectChannel(const S_MODEL_CHANNEL_BUDGET* budget, CClothChannel* cloth,
                                              const S_MODEL_CHANNEL_DESC* desc, IMemoryAllocator* allocator);

}  // namespace zuno
