// Least form: gates show no effects and play no emitter sound, and a lock gate shows no lock effect and
// plays no lock sound (they wait for the stage's effect table); the moving and end sounds play.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CSeRequest;

namespace d3d9 {
struct D3DXMATRIX;
}  // namespace d3d9

// The moving parts of a gate: up to five slots, each a part that hides, slides or swings between the closed
// pose (as modelled) and the open pose over the definition's duration.
struct GateSlot {
    static constexpr std::uint32_t kSlots = 5;
    // Requested or settled gate state 0..3 (4: settle where the parts are).
    std::uint8_t state = 3;
    // 0 opening, 1 closing, 2 open, 3 closed.
    std::uint8_t phase = 3;
    // The 48-byte behaviour definition; null when the gate's type parameter names none.
    const std::uint8_t* definition = nullptr;
    std::int32_t slotParts[kSlots] = {-1, -1, -1, -1, -1};
    std::uint8_t emitterMode = 0;
    float elapsed = 0.0f;
    float amounts[kSlots] = {};
    // Object-space point the gate's sounds and effects come from.
    float emitterPoint[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The moving sound while the parts move; null when none plays.
    CSeRequest* slotSound = nullptr;
};

class CGateMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 236;
    static constexpr std::uint16_t kFlags = 0x23;

    explicit CGateMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    // Stops the moving sound.
    ~CGateMapObject() override;

    // The gates' initialiser: Init, the behaviour definition of the type parameter, then the local box (with
    // room for swung parts' open pose) and the cell bounds. 1, or 0 on failure.
    int InitGate(const MapObjectCreateContext& context);

    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    void Update(const CStageModelBlock* model, float seconds) override;
    void UpdateViewFade(std::int32_t view) override;
    // 2 and 3 put the parts at once into the open or closed pose; 0 and 1 start the movement in the next
    // updates; anything else settles the slot where it is.
    void SetGateState(std::int32_t state) override;

    // Takes the definition (null: no slot) and finds the slots' parts by role.
    void BindSlot(const std::uint8_t* definition);
    // Amounts, emitter point and the closed pose.
    void ResetSlots();
    void ApplyFinalPose(bool open);
    void ApplyProgress(float progress);
    // Steps the slot: 1 while it moves, else 0.
    std::int32_t UpdateSlots(float seconds);
    float GetDuration() const;

    GateSlot slot;
    // The sound-set row the gate's node names, null when the stage has none.
    const std::uint8_t* soundSet = nullptr;

protected:
    // The motion kind of slot j, or -1 for an empty slot.
    std::int32_t SlotKind(std::uint32_t j) const;
    void SetSlotPartsActive(bool on);
    // A part of kind 0: intact and collidable as its definition says, or hidden and not collidable.
    void ShowHidingPart(std::uint32_t part, bool shown);
    // The part's matrix for its slot's kind at progress p (0 closed .. 1 open), in the object and in the world.
    static d3d9::D3DXMATRIX SlotPartPose(const CGateMapObject* gate, std::uint32_t j, float progress);
    void PoseSlotPart(std::uint32_t j, float progress);
    // The moving sound while the parts move (only a key whose sound loops), the end sound once when they
    // stop (only a key whose sound does not loop), both at the world emitter point.
    void StartMovingSound();
    void PlayEndSound();
    void ReleaseSlotSound();
    // The sound key of the sound-set row's word at `offset`, -1 for none.
    std::int32_t SoundKey(std::uint32_t offset) const;
    void EmitterWorldPoint(float out[3]) const;
};

// A gate that a switch locks: while its lock word is 1 its link stays closed, its part 0 stays solid and
// the object standing at its position is enabled. The lock word follows the base record in the save.
class CLockGateMapObject : public CGateMapObject {
public:
    static constexpr std::int32_t kSize = 252;
    static constexpr std::uint16_t kFlags = 0x23;

    explicit CLockGateMapObject(std::uint16_t flags) : CGateMapObject(flags) {}

    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    void Update(const CStageModelBlock* model, float seconds) override;
    std::uint32_t GetSaveSize() const override;
    std::uint8_t* SaveState(std::uint8_t* out) const override;
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;

    void UpdateLock();
    // While locked: the lock effect and sound near the players.
    void UpdateLockPresence();
    std::uint32_t GetLockWord() const { return lockWord; }
    void SetLockWord(std::uint32_t word) { lockWord = word; }

    std::uint32_t lockWord = 0;
    // The table's object standing at the gate's position, or null.
    CMapObject* linkedMapObject = nullptr;
};
