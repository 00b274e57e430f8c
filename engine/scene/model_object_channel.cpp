/*
 * Records per-model animation work on one thread and runs it on a worker, using two byte lists
 * that swap roles. The producer opens a job with BeginJob, appends ops and their arguments with
 * AddCommand, and calls Flip to hand the list over. The worker wakes, rebuilds temporary object
 * records from each job head and runs the ops in order. Pose ops share one scratch pose, and cloth
 * ops are passed on to the cloth channel and counted in pending. Flip waits for both the worker
 * and that count before a list is reused.
 */
#include "engine/scene/model_object_channel.h"

#include <cstring>
#include <new>

#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_channel.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_sampling.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kChannelInfo = {CModelObjectChannel::kAllocationTag, 0};
// Every 32-bit word of a job's head and arguments takes at most 8 bytes here (pointers grew), so twice the
// budget's list size holds whatever the budget counts.
constexpr std::uint64_t kWordGrowth = 2;

// Rounds up to a multiple of 16: 20 becomes 35, and clearing the low four bits gives 32; 32 stays
// 32.
std::uint64_t Align16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

// Argument records are packed back to back without padding, so one can start at an address its
// type is not aligned for. Copying the bytes out avoids a misaligned access.
template <class T>
T Read(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

const CMotionData* Motion(const void* motion) {
    return static_cast<const CMotionData*>(motion);
}

const CMotionData2* Motion2(const void* motion) {
    return static_cast<const CMotionData2*>(motion);
}

// The bone records a pose of the object's bone set holds; 0 without a skeleton.
std::uint32_t PoseBoneCount(const S_MODEL_OBJECT& object) {
    const S_MESH_GROUP* set = object.GetBoneSet();
    if (set == nullptr || set->skeleton == nullptr) return 0;
    const S_MODEL_SKELETON& skeleton = *set->skeleton;
    // The larger count wins, so copies and the scratch size check cover both: 40 bones with 52
    // pose bones give 52.
    return skeleton.boneCount > skeleton.poseBoneCount ? skeleton.boneCount : skeleton.poseBoneCount;
}

// Ops 11 and 12 turn the scratch pose into local matrices; those from 18 up fill, change or copy
// it. RunCommand skips this group when the bone set does not fit the scratch pose.
bool UsesPose(std::uint8_t op) {
    return op == 11 || op == 12 || op >= 18;
}

}  // namespace

// ---- budget and job head -------------------------------------------------------------------------------------

std::uint64_t S_MODEL_CHANNEL_BUDGET::JobListSize() const {
    // Summed in 64 bits so that large counts cannot wrap before the creation code checks the size.
    std::uint64_t words = 0;
    for (std::uint32_t i = 0; i < kCountCount; ++i) words += std::uint64_t{counts[i]} * kWeights[i];
    // Words become bytes, rounded up to 16: 5 words are 20 bytes and give 32.
    return (words * 4 + 15) & ~std::uint64_t{15};
}

// Rebuilds the records from the job head. The primary keeps a pointer to the caller's second
// record, so both must live equally long. Without second model data the function returns early,
// leaving the second record untouched and the primary unlinked.
void S_MODEL_JOB::BuildObjects(S_MODEL_OBJECT* primary, S_MODEL_OBJECT* second) const {
    *primary = S_MODEL_OBJECT{};
    primary->modelData = modelData;
    primary->boneMatrices = boneMatrices;
    primary->boneSetIndex = boneSetIndex;
    if (secondModelData == nullptr) return;
    *second = S_MODEL_OBJECT{};
    second->modelData = secondModelData;
    second->boneMatrices = secondBoneMatrices;
    second->boneSetIndex = secondBoneSetIndex;
    primary->linked = second;
    primary->linkIndex = linkIndex;
}

// AddCommand and RunJob both advance by this size, so each entry must name the same struct that
// RunCommand reads for that op. A wrong size would shift the arguments of every later command and
// the start of the next job. Ops that take no arguments, such as 6, 11, 12, 25 and 30, fall to the
// default of 0.
std::uint32_t CModelObjectChannel::ArgumentBytes(std::uint8_t op) {
    switch (op) {
        case 1: return sizeof(S_CMD_MOTIONS_PER_BONE);
        case 2: return sizeof(S_CMD_MOTIONS);
        case 3: return sizeof(S_CMD_MOTIONS2);
        case 4:
        case 23: return sizeof(S_CMD_MOTION);
        case 5:
        case 24:
        case 29: return sizeof(S_CMD_MOTION2);
        case 7: return sizeof(S_CMD_WORLD);
        case 8: return sizeof(S_CMD_WORLD_SCALED);
        case 9: return sizeof(S_CMD_COMBINE);
        case 10: return sizeof(S_CMD_SKINNING);
        case 13: return sizeof(S_CMD_CLOTH);
        case 14: return sizeof(S_CMD_CLOTH_SKINNING);
        case 15: return sizeof(S_CMD_CLOTH_RESET);
        case 16:
        case 26: return sizeof(S_CMD_EDITS);
        case 17: return sizeof(S_CMD_CONSTRAINTS);
        case 18:
        case 27: return sizeof(S_CMD_POSE_COPY);
        case 19: return sizeof(S_CMD_POSE_PER_BONE);
        case 20: return sizeof(S_CMD_POSE_BLEND);
        case 21:
        case 28: return sizeof(S_CMD_POSE_BLEND2);
        case 22: return sizeof(S_CMD_POSE_PER_BONE2);
        default: return 0;
    }
}

// ---- creation and shutdown -----------------------------------------------------------------------------------

CModelObjectChannel* CreateModelObjectChannel(const S_MODEL_CHANNEL_BUDGET* budget, CClothChannel* cloth,
                                              const S_MODEL_CHANNEL_DESC* desc, IMemoryAllocator* allocator) {
    // The system also creates the thread, so creation fails without it even when the caller passes
    // an allocator.
    CDX9System* system = CDX9System::GetSystem();
    if (allocator == nullptr && system != nullptr) allocator = system->GetAllocator();
    if (budget == nullptr || desc == nullptr || allocator == nullptr || system == nullptr) return nullptr;
    const std::uint64_t listSize = budget->JobListSize();
    // The doubled size must still fit the list's 32-bit capacity.
    if (listSize > 0xFFFFFFFF / kWordGrowth) return nullptr;
    const std::uint64_t capacity = listSize * kWordGrowth;
    // One block holds everything in this order: list header, two job buffers, channel, scratch
    // pose. The list size is a multiple of 16, so both buffers and the channel start on 16-byte
    // boundaries.
    const std::uint64_t listsAt = Align16(sizeof(S_MODEL_JOB_LISTS));
    const std::uint64_t channelAt = listsAt + 2 * capacity;
    const std::uint64_t poseAt = Align16(channelAt + sizeof(CModelObjectChannel));
    const std::uint64_t total = poseAt + Align16(std::uint64_t{desc->poseBones} * sizeof(S_POSE_BONE));
    // The allocator takes a signed 32-bit size, so a larger total would turn negative in the cast.
    if (total > 0x7FFFFFFF) return nullptr;

    // Both events reset themselves after releasing one waiter and start out unset.
    win32::HANDLE listDone = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    win32::HANDLE started = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    auto* block = static_cast<std::uint8_t*>(allocator->AllocateAligned(static_cast<std::int32_t>(total), 16,
                                                                        &kChannelInfo));
    CDX9SimpleThread* thread = nullptr;
    if (listDone != nullptr && started != nullptr && block != nullptr) {
        // The thread receives the channel's address before the channel is constructed, so the
        // routine must not touch it until the start event is set below. A routine supplied by the
        // caller must also set the started event, or creation waits forever.
        thread = system->CreateThread(desc->routine != nullptr ? desc->routine : &CModelObjectChannel::ThreadMain,
                                      block + channelAt, desc->stackSize != 0 ? desc->stackSize
                                                                              : CModelObjectChannel::kDefaultStack,
                                      desc->priorityLevel, nullptr);
    }
    // The thread is attempted after the events and the block succeeded, so a null thread covers
    // every failure. Nothing has been constructed in the block yet, so freeing the memory is
    // enough.
    if (thread == nullptr) {
        if (listDone != nullptr) win32::CloseHandle(listDone);
        if (started != nullptr) win32::CloseHandle(started);
        if (block != nullptr) allocator->Free(block);
        return nullptr;
    }

    // The header must stay at the very start of the block, because Destroy frees the block through
    // this pointer.
    auto* lists = new (block) S_MODEL_JOB_LISTS{};
    lists->tag = S_MODEL_JOB_LISTS::kTag;
    lists->thread = thread;
    for (std::uint32_t i = 0; i < 2; ++i) {
        S_MODEL_JOB_LIST& list = lists->lists[i];
        list.start = block + listsAt + i * capacity;
        list.capacity = static_cast<std::uint32_t>(capacity);
    }
    auto* channel = new (block + channelAt) CModelObjectChannel();
    channel->allocator = allocator;
    channel->lists = lists;
    channel->cloth = cloth;
    // This reference is given back in Destroy.
    if (cloth != nullptr) cloth->AddRef();
    channel->pending.drained = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    channel->back = &lists->lists[1];
    channel->pose = reinterpret_cast<S_POSE_BONE*>(block + poseAt);
    channel->poseBones = desc->poseBones;
    channel->listDone = listDone;
    channel->started = started;

    // The worker says when it runs; waiting on its event instead of polling the ready flag.
    win32::SetEvent(thread->GetStartEvent());
    // Returns once the worker has signalled that it is running.
    win32::WaitForSingleObject(started, win32::INFINITE);
    return channel;
}

// Drops jobs not yet flipped, but lets the list already handed over and its cloth work finish.
// Flip then brings an empty list to the front without waking the worker.
void CModelObjectChannel::Destroy() {
    back->jobCount = 0;
    back->bytesUsed = 0;
    openJob = nullptr;
    Flip();
    back->jobCount = 0;
    back->bytesUsed = 0;
    // Woken with an empty front list, the worker ends.
    CDX9SimpleThread* thread = lists->thread;
    win32::SetEvent(thread->GetStartEvent());
    // The worker reads the channel and the lists, so it must have ended before their memory goes
    // away.
    win32::WaitForSingleObject(thread->GetHandle(), win32::INFINITE);
    thread->Release();
    lists->thread = nullptr;
    if (cloth != nullptr) cloth->Release();
    win32::CloseHandle(listDone);
    win32::CloseHandle(started);
    if (pending.drained != nullptr) win32::CloseHandle(pending.drained);
    // The channel lives inside the block it frees, so the allocator and block address are copied
    // out first and no member may be used after the destructor.
    IMemoryAllocator* from = allocator;
    void* block = lists;
    this->~CModelObjectChannel();
    from->Free(block);
}

// ---- the lists changing hands --------------------------------------------------------------------------------

void CModelObjectChannel::Flip() {
    // The worker must finish first, since its commands can still raise the cloth count. The cloth
    // count must then reach zero because submitted work points at job heads in this list. Both
    // waits loop because an event may still be set from an earlier list that nobody waited for.
    S_MODEL_JOB_LIST& front = lists->lists[lists->front];
    while (front.jobCount.load() != 0) win32::WaitForSingleObject(listDone, win32::INFINITE);
    while (pending.count.load() != 0) win32::WaitForSingleObject(pending.drained, win32::INFINITE);
    // Swaps 0 and 1. The new index is stored before the wake-up because the worker reads it on
    // waking.
    const std::uint32_t now = 1 - lists->front.load();
    lists->front = now;
    back = &lists->lists[1 - now];
    openJob = nullptr;
    // An empty list must not wake the worker, because it takes a count of zero as the order to
    // end.
    if (lists->lists[now].jobCount.load() != 0) win32::SetEvent(lists->thread->GetStartEvent());
}

std::uint32_t CModelObjectChannel::ThreadMain(CDX9SimpleThread* thread, void* data) {
    auto* channel = static_cast<CModelObjectChannel*>(data);
    S_MODEL_JOB_LISTS* lists = channel->lists;
    lists->ready = 1;
    win32::SetEvent(channel->started);
    for (;;) {
        win32::WaitForSingleObject(thread->GetStartEvent(), win32::INFINITE);
        S_MODEL_JOB_LIST& list = lists->lists[lists->front];
        const std::uint32_t count = list.jobCount.load();
        if (count == 0) return 0;
        const std::uint8_t* job = list.start;
        for (std::uint32_t i = 0; i < count; ++i) {
            job = channel->RunJob(job);
            // Gives up the rest of the time slice after each full group of jobs.
            if ((i + 1) % kGroupSize == 0) win32::Sleep(0);
        }
        // The byte count is cleared before the job count: once the job count reads zero, Flip may
        // give the list to the producer. The event follows last so that a woken Flip finds the
        // zero.
        list.bytesUsed = 0;
        list.jobCount = 0;
        win32::SetEvent(channel->listDone);
    }
}

// ---- producer ------------------------------------------------------------------------------------------------

bool CModelObjectChannel::BeginJob(const S_MODEL_OBJECT* object) {
    // One job can be open at a time, because its arguments must directly follow its head in the
    // list.
    if (openJob != nullptr || object == nullptr) return false;
    if (std::uint64_t{back->bytesUsed} + sizeof(S_MODEL_JOB) > back->capacity) return false;
    auto* job = reinterpret_cast<S_MODEL_JOB*>(back->start + back->bytesUsed);
    back->bytesUsed += sizeof(S_MODEL_JOB);
    // The job counts from here on, so one without commands is still walked by the worker.
    ++back->jobCount;
    openJob = job;
    openObject = object;
    commandCount = 0;
    *job = S_MODEL_JOB{};
    // Pointers are copied, not the data behind them, so models and bone matrices must stay valid
    // until the worker has run the job. Just one linked level is recorded; a link of the linked
    // object is not followed.
    job->modelData = object->modelData;
    job->boneMatrices = object->boneMatrices;
    // Keeps the low 16 bits: 0x10002 becomes 2.
    job->boneSetIndex = static_cast<std::uint16_t>(object->boneSetIndex);
    if (const S_MODEL_OBJECT* second = object->linked) {
        job->secondModelData = second->modelData;
        job->secondBoneMatrices = second->boneMatrices;
        job->secondBoneSetIndex = static_cast<std::uint16_t>(second->boneSetIndex);
    }
    job->linkIndex = object->linkIndex;
    return true;
}

// Refuses without an open job, with a full command table or without room for the arguments. The
// checks come before any write, so a refused command leaves the list unchanged.
bool CModelObjectChannel::AddCommand(std::uint8_t op, const void* arguments) {
    if (openJob == nullptr || commandCount >= kMaxCommands) return false;
    const std::uint32_t bytes = ArgumentBytes(op);
    // The Part's producer trusts the budget; a list never runs past its buffer here.
    if (std::uint64_t{back->bytesUsed} + bytes > back->capacity) return false;
    // Ops go into the job head while arguments go to the end of the list, both in call order.
    // Pointers inside the arguments are copied as they are, so their targets must outlive the run.
    openJob->commands[commandCount++] = op;
    if (bytes != 0) std::memcpy(back->start + back->bytesUsed, arguments, bytes);
    back->bytesUsed += bytes;
    return true;
}

// ---- the worker's jobs ---------------------------------------------------------------------------------------

const std::uint8_t* CModelObjectChannel::RunJob(const std::uint8_t* at) {
    const auto* job = reinterpret_cast<const S_MODEL_JOB*>(at);
    S_MODEL_OBJECT primary;
    S_MODEL_OBJECT second;
    // The records last for one job: settings such as the skinning mode carry over between its
    // commands but not to the next job.
    job->BuildObjects(&primary, &second);
    const std::uint8_t* arguments = at + sizeof(S_MODEL_JOB);
    for (std::uint32_t i = 0; i < kMaxCommands; ++i) {
        const std::uint8_t op = job->commands[i];
        // Op 0 marks the end of the commands, as the cleared job head leaves it in unused slots.
        if (op == 0) break;
        if (op > kLastCommand) continue;
        RunCommand(op, arguments, &primary, job);
        // Advances even when RunCommand skipped the op, which keeps later commands lined up with
        // their arguments.
        arguments += ArgumentBytes(op);
    }
    // The end of this job's arguments is where the next job's head begins.
    return arguments;
}

void CModelObjectChannel::RunCommand(std::uint8_t op, const std::uint8_t* a, S_MODEL_OBJECT* primary,
                                     const S_MODEL_JOB* job) {
    // The scratch pose holds poseBones records: a bone set with more gets no pose work.
    const std::uint32_t poseCount = PoseBoneCount(*primary);
    // With room for 64 records, a set of 80 pose bones would run past the scratch pose, so its
    // pose ops do nothing.
    if (UsesPose(op) && (poseCount == 0 || poseCount > poseBones)) return;
    switch (op) {
        // Ops 1 to 5 give the sampling functions the object record alone; the scratch pose is not
        // involved.
        case 1: {
            const auto c = Read<S_CMD_MOTIONS_PER_BONE>(a);
            BlendMotionsPerBone(primary, Motion(c.motionA), Motion(c.motionB), c.selectors, c.timeA, c.timeB,
                                c.weight, c.trackA, c.trackB);
            break;
        }
        case 2: {
            const auto c = Read<S_CMD_MOTIONS>(a);
            BlendMotions(primary, Motion(c.motionA), Motion(c.motionB), c.timeA, c.timeB, c.weight, c.trackA,
                         c.trackB);
            break;
        }
        case 3: {
            const auto c = Read<S_CMD_MOTIONS2>(a);
            BlendMotions2(primary, Motion2(c.motionA), Motion2(c.motionB), c.timeA, c.timeB, c.weight);
            break;
        }
        case 4: {
            const auto c = Read<S_CMD_MOTION>(a);
            SampleMotion(primary, Motion(c.motion), c.time, c.track);
            break;
        }
        case 5: {
            const auto c = Read<S_CMD_MOTION2>(a);
            SampleMotion2(primary, Motion2(c.motion), c.time);
            break;
        }
        case 6: primary->SetBindPose(); break;
        case 7: {
            const auto c = Read<S_CMD_WORLD>(a);
            // Set before the update because sub-mode 1 selects composition with separated scale.
            primary->skinningSubMode = c.subMode;
            primary->UpdateWorldMatrices(c.root);
            break;
        }
        case 8: {
            const auto c = Read<S_CMD_WORLD_SCALED>(a);
            primary->skinningSubMode = c.subMode;
            primary->UpdateWorldMatricesScaled(c.root, c.scales);
            break;
        }
        case 9: {
            const auto c = Read<S_CMD_COMBINE>(a);
            primary->CombineBoneMatrices(c.mode, c.matrices);
            break;
        }
        case 10: {
            const auto c = Read<S_CMD_SKINNING>(a);
            primary->skinningOutput = c.output;
            primary->skinningSubMode = c.subMode;
            primary->skinningMode = c.mode;
            primary->UpdateSkinning();
            break;
        }
        // Ops 11 and 12 read whatever the last pose op left in the scratch pose, which is shared
        // across jobs. A job should therefore fill it first, in the rotation form that the chosen
        // op expects.
        case 11: primary->SetLocalPose(pose); break;
        case 12: primary->SetLocalPoseFromRotationVectors(pose); break;
        case 13: {
            const auto c = Read<S_CMD_CLOTH>(a);
            if (cloth != nullptr && c.set != nullptr) {
                // Counted before the hand-over, so that finished cloth work cannot lower the count
                // ahead of this increase. Flip waits for it to return to zero.
                ++pending.count;
                cloth->Submit({c.set, c.dt, &pending, job, nullptr});
            }
            break;
        }
        case 14: {
            const auto c = Read<S_CMD_CLOTH_SKINNING>(a);
            if (cloth != nullptr && c.set != nullptr) {
                ++pending.count;
                // Same hand-over as op 13, but with an output pointer in place of null.
                cloth->Submit({c.set, c.dt, &pending, job, c.output});
            }
            break;
        }
        case 15: {
            const auto c = Read<S_CMD_CLOTH_RESET>(a);
            // Runs directly on the worker and not through the cloth channel, so it is not counted
            // as pending.
            if (c.set != nullptr) c.set->ResetAll();
            break;
        }
        case 16: {
            const auto c = Read<S_CMD_EDITS>(a);
            primary->EditBoneMatrices(c.count, static_cast<const S_BONE_EDIT*>(c.entries));
            break;
        }
        case 17: {
            const auto c = Read<S_CMD_CONSTRAINTS>(a);
            primary->constraintOutput = c.output;
            primary->ApplyConstraintTable();
            break;
        }
        case 18:
        case 27: {
            const auto c = Read<S_CMD_POSE_COPY>(a);
            // The caller's buffer must hold a record for each counted bone: 50 bones need 50 x 48
            // = 2400 bytes.
            const std::size_t bytes = std::size_t{poseCount} * sizeof(S_POSE_BONE);
            if (c.buffer == nullptr) break;
            // A nonzero direction saves the scratch pose to the buffer; zero loads it from there.
            if (c.direction != 0) {
                std::memcpy(c.buffer, pose, bytes);
            } else {
                std::memcpy(pose, c.buffer, bytes);
            }
            break;
        }
        case 19: {
            // The blend ops 19 to 22 and 28 bring one motion and a weight; the other side is the
            // scratch pose, so an earlier op must have filled it.
            const auto c = Read<S_CMD_POSE_PER_BONE>(a);
            PoseBlendPerBone(primary, pose, Motion(c.motion), c.selectors, c.time, c.weight, c.track);
            break;
        }
        case 20: {
            const auto c = Read<S_CMD_POSE_BLEND>(a);
            PoseBlend(primary, pose, Motion(c.motion), c.time, c.weight, c.track);
            break;
        }
        case 21: {
            const auto c = Read<S_CMD_POSE_BLEND2>(a);
            PoseBlend2(primary, pose, Motion2(c.motion), c.time, c.weight);
            break;
        }
        case 22: {
            const auto c = Read<S_CMD_POSE_PER_BONE2>(a);
            PoseBlend2PerBone(primary, pose, Motion2(c.motion), c.selectors, c.time, c.weight);
            break;
        }
        case 23: {
            const auto c = Read<S_CMD_MOTION>(a);
            PoseSample(primary, pose, Motion(c.motion), c.time, c.track);
            break;
        }
        case 24: {
            const auto c = Read<S_CMD_MOTION2>(a);
            PoseSample2(primary, pose, Motion2(c.motion), c.time);
            break;
        }
        case 25: PoseFromBind(primary, pose); break;
        case 26: {
            const auto c = Read<S_CMD_EDITS>(a);
            // Shares its argument struct with op 16, but the entries here must be S_POSE_EDIT
            // records, not S_BONE_EDIT.
            EditPose(primary, pose, c.count, static_cast<const S_POSE_EDIT*>(c.entries));
            break;
        }
        case 28: {
            // Same arguments as op 21, but for a scratch pose holding rotation vectors, which op
            // 12 converts.
            const auto c = Read<S_CMD_POSE_BLEND2>(a);
            RotationVectorPoseBlend2(primary, pose, Motion2(c.motion), c.time, c.weight);
            break;
        }
        case 29: {
            const auto c = Read<S_CMD_MOTION2>(a);
            RotationVectorPoseSample2(primary, pose, Motion2(c.motion), c.time);
            break;
        }
        case 30: RotationVectorPoseFromBind(primary, pose); break;
        default: break;
    }
}

}  // namespace zuno
