// The behaviour of one placed map object: the event units of its gimmick kind, four controller variables,
// four effect and four sound slots, the attacks that struck the object this frame and the unit bound to it.
// An event unit is one if-then rule: a tree of conditions and a sequence of actions run once, step by step,
// while the conditions hold.
#pragma once

#include <cstdint>

class CAttackInstance;
class CEffectInstance;
class CGimmickAction;
class CGimmickCondition;
class CMapObject;
class CSeRequest;
class CUnitController;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct GimmickContact {
    std::int32_t attackId = -1;
    std::int32_t side = -1;
    std::int32_t attackRow = -1;
    std::int32_t character = -1;
    std::int32_t attackKind = -1;
};

struct GimmickEffectSlot {
    float offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Degrees about x, y and z; the fourth is not read.
    float rotation[4] = {};
    // Shown while an observer is near; null when armed or empty.
    CEffectInstance* effect = nullptr;
    std::int32_t key = -1;
    std::int32_t part = 0;
    std::int32_t looping = 0;
    float remaining = 0.0f;
    std::int32_t attach = 0;
    std::int32_t follow = 0;
    std::int32_t endless = 0;
};

struct GimmickSoundSlot {
    float offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    CSeRequest* request = nullptr;
    std::int32_t key = -1;
    std::int32_t part = 0;
    std::int32_t positional = 0;
    std::int32_t looping = 0;
    float remaining = 0.0f;
    std::int32_t attach = 0;
    std::int32_t follow = 0;
    std::int32_t endless = 0;
};

class CGimmickEventUnit {
public:
    // Flags.
    static constexpr std::uint8_t kObjectTrigger = 0x01;
    static constexpr std::uint8_t kGate = 0x04;
    static constexpr std::uint8_t kDormant = 0x08;
    static constexpr std::uint8_t kMet = 0x10;
    static constexpr std::uint8_t kStarted = 0x20;
    static constexpr std::uint8_t kFinished = 0x40;
    static constexpr std::uint8_t kRunBits = 0xF0;
    // Status.
    static constexpr std::uint8_t kBuilt = 0x02;
    static constexpr std::uint8_t kDelayDone = 0x04;
    static constexpr std::uint8_t kDelay = 0x10;
    static constexpr std::uint8_t kRan = 0x40;
    static constexpr std::uint8_t kHeld = 0x80;

    CGimmickEventUnit() = default;
    CGimmickEventUnit(const CGimmickEventUnit&) = delete;
    CGimmickEventUnit& operator=(const CGimmickEventUnit&) = delete;
    ~CGimmickEventUnit() = default;

    // Builds the conditions and actions of the record (its size checked by the caller); entries of unknown
    // types are left out. 0 when a list cannot be allocated.
    int Build(zuno::IMemoryAllocator* allocator, const std::uint8_t* record, std::uint16_t serial,
              std::int32_t unitIndex, std::uint16_t instanceIndex);
    void ReleaseParts(zuno::IMemoryAllocator* allocator);
    // 1 with flag 0x10 set when the tree holds (or there is none).
    int EvaluateConditions();
    // Runs the action at the cursor: 0 when the cursor moved on past it, 1 when the step stops here.
    int Step();
    // The queue's delay handshake on the status byte: 0x10 becomes 0x04 (0), or 0x04 is cleared (1).
    int ConsumeDelay();
    CGimmickAction* FindAction(std::uint32_t index) const;
    // Back to the record's state: low four flag bits, cursor 0, condition states 0, status 0.
    void ResetRun();
    // The 12 state bytes; the end.
    std::uint8_t* SaveState(std::uint8_t* out) const;
    void LoadState(const std::uint8_t* in);
    bool HasActionTypes(std::int32_t a, std::int32_t b) const;

    std::uint8_t reserved = 0;
    std::uint8_t status = 0;
    std::int32_t unitKind = 0;
    std::uint8_t flags = 0;
    std::uint8_t conditionResult = 0;
    std::uint8_t actionIndex = 0;
    CGimmickCondition** conditions = nullptr;
    std::uint32_t conditionCount = 0;
    CGimmickAction** actions = nullptr;
    std::uint32_t actionCount = 0;
    std::uint32_t skipCount = 0;
    std::uint32_t tag = 0;
    std::int32_t unitIndex = 0;
    std::uint16_t serial = 0;
    std::uint16_t instanceIndex = 0;
};

class CGimmickEventController {
public:
    static constexpr std::uint8_t kRunFlag = 0x02;
    static constexpr std::uint32_t kContacts = 8;
    static constexpr std::int32_t kNoSquad = 999;
    // Map-object instance flag: set with display state 3, lets the units still run.
    static constexpr std::uint32_t kRunsWhileHidden = 0x200000;

    // From the allocator, initialised; null without memory.
    static CGimmickEventController* Create(zuno::IMemoryAllocator* allocator, const std::uint8_t* kindBlock,
                                           std::uint32_t kindBytes, std::uint16_t serial,
                                           std::uint16_t instanceIndex, std::int32_t objectId);
    // Builds the kind block's units (the block checked by the table's load); 0 without memory.
    int Init(zuno::IMemoryAllocator* allocator, const std::uint8_t* kindBlock, std::uint32_t kindBytes,
             std::uint16_t serial, std::uint16_t instanceIndex, std::int32_t objectId);
    void Release(zuno::IMemoryAllocator* allocator);
    void RunEventUnits();
    int HasLiveUnits() const;
    CMapObject* GetMapObject() const;
    CUnitController* GetBoundUnit() const;
    // Records an attack processed against the object; 1 when recorded.
    int AddContact(CAttackInstance* attack);
    void ResetContacts();
    // Whether some unit is an object trigger (flag 0x01).
    bool HasObjectTriggerUnit() const;
    // The first unit's flags, 0 without units.
    std::uint8_t FirstUnitFlags() const;
    // Appends a further object with the same object id; 0 without memory.
    int AddLinkedObject(zuno::IMemoryAllocator* allocator, std::uint16_t instanceIndex);
    CGimmickEventUnit* GetUnit(std::uint32_t index) const { return index < unitCount ? units[index] : nullptr; }
    // The controller block; the end (null when it does not fit before end, for the restore).
    std::uint8_t* SaveState(std::uint8_t* out) const;
    const std::uint8_t* RestoreState(const std::uint8_t* in, const std::uint8_t* end);
    // The bytes SaveState may write at most.
    std::uint32_t SaveBound() const;

    // The effect and sound slots: a stage effect or sound by key, on the object (part 0) or part n - 1,
    // shown while an observer is near. Durations in 60ths of a second; slots 4 and above do nothing.
    static constexpr std::uint32_t kSlots = 4;
    static constexpr float kEffectRange = 10000.0f;
    static constexpr float kEffectMargin = 500.0f;
    static constexpr float kSoundRange = 3000.0f;
    void StartEffect(std::uint32_t slot, std::int32_t key, std::int32_t part, const float offset[4],
                     const float rotation[3], std::int32_t looping, std::int32_t frames, std::int32_t attach,
                     std::int32_t follow);
    void StopEffect(std::uint32_t slot);
    // A looping slot's effect fades out and the slot stays armed; any other slot stops.
    void HideEffect(std::uint32_t slot);
    void UpdateEffects(const float first[4], const float second[4], float frameStep);
    void StartSound(std::uint32_t slot, std::int32_t key, std::int32_t part, const float offset[4],
                    std::int32_t positional, std::int32_t looping, std::int32_t frames, std::int32_t attach,
                    std::int32_t follow);
    // faded: the request fades and finishes; else it goes back to the pool at once. The slot empties.
    void StopSound(std::uint32_t slot, bool faded);
    // Fades and forgets the request, keeping the slot armed.
    void FadeOutSound(std::uint32_t slot);
    void UpdateSounds(const float first[4], const float second[4], float frameStep);
    // The slot's world matrix; 0, with a zero matrix, for a part past the object's parts or no object.
    int GetEffectMatrix(std::uint32_t slot, bool follow, float out[16]) const;
    int GetSoundMatrix(std::uint32_t slot, bool follow, float out[16]) const;

    CGimmickEventUnit** units = nullptr;
    std::uint32_t unitCount = 0;
    std::int32_t variables[4] = {};
    GimmickEffectSlot effectSlots[4];
    GimmickSoundSlot soundSlots[4];
    std::uint8_t flags = 0;
    std::uint16_t serial = 0;
    std::uint16_t instanceIndex = 0;
    std::int32_t boundSquad = kNoSquad;
    std::int32_t boundMember = 0;
    GimmickContact contacts[kContacts];
    std::uint32_t contactCount = 0;
    float lastContact[4] = {};
    std::int32_t objectId = -1;
    std::uint8_t reactingSides = 0;
    std::uint16_t pairedUnits = 0;
    std::uint16_t* linkedObjects = nullptr;
    std::uint32_t linkedCount = 0;
    std::uint32_t linkedRoom = 0;
};
