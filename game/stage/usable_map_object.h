#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CFragmentManager;

// The map objects a player's character uses from one of the object's interaction points: doors and levers
// (types 20 and 43), the kinds with per-player words (types 2, 16 and 46) and the kind a unit carries off
// (type 21). They share the breakable kind's hit, blast and break-state operations.
class CUsableMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 320;
    static constexpr std::int32_t kSizeType43 = 328;
    static constexpr std::uint16_t kFlags = 0x9;
    static constexpr std::uint32_t kMaxPoints = 8;
    static constexpr std::uint32_t kMaxUsers = 4;
    static constexpr std::uint8_t kUsableState = 5;
    // Usable kinds.
    static constexpr std::int32_t kKindRide = 14;
    static constexpr std::int32_t kKindPrompt = 35;
    static constexpr std::int32_t kKindPlain = 34;
    static constexpr std::int32_t kKindNone = kNoUsableKind;
    // usableFlags.
    static constexpr std::uint32_t kOpen = 0x1;
    static constexpr std::uint32_t kUsable = 0x2;
    // Interaction point kinds.
    static constexpr std::uint32_t kPointNear = 0;
    static constexpr std::uint32_t kPointNever = 1;
    static constexpr std::uint32_t kPointInBox = 2;
    static constexpr std::uint32_t kPointRideBox = 4;
    static constexpr float kNearRange = 2500.0f;
    static constexpr float kBoxMargin = 10.0f;

    explicit CUsableMapObject(std::uint16_t flags) : CPropMapObject(flags) {}

    // The object as a usable one when its type id's creator makes the usable kinds (2, 16, 20, 21, 43, 46),
    // else null; cheaper than a cast through the type information, for the per-frame search.
    static CUsableMapObject* FromObject(CMapObject* object);

    // The prop's initialiser, then the kind and flags from the kind entry that the placement's link key names
    // (list 7 of the scene data); state 5, no user, no points.
    int InitUsable(const MapObjectCreateContext& context);

    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    // The base record, then usableFlags.
    std::uint32_t GetSaveSize() const override;
    std::uint8_t* SaveState(std::uint8_t* out) const override;
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;
    void OnHit(std::int32_t part, CAttackInstance* attack, const float* point, const float* direction) override;
    void OnBlast(std::int32_t part, CUnit* unit, const float* point, const float* direction) override;
    void SetBreakState(std::int32_t kind, std::int32_t side, std::int32_t force, const float* direction) override;
    // Takes the object for the user when it is free or already the user's (1), else 0; null releases it.
    int Claim(CUnit* user) override;
    // 0..3; bit 0 of usableFlags follows: set for opening and open.
    void SetGateState(std::int32_t state) override;
    // 0 while open, else 1.
    std::int32_t GetGateState() const override;

    virtual std::int32_t GetUsableKind() const;                       // 36
    // 36 while not usable, closed or a ride; else the kind.
    virtual std::int32_t GetEffectiveKind() const;                    // 37
    virtual int PutBack(std::int32_t flag);                           // 38
    virtual std::int32_t GetPlayerValue(std::int32_t player) const;   // 39
    virtual void SetPlayerValue(std::int32_t value, std::int32_t player);  // 40

    // A point at which a unit uses the object, by the target the stage's link record names (null: near the
    // anchor). A ninth point is ignored; a usable target records this object among its users.
    void AddInteractionPoint(CMapObject* target);
    // 1 with currentPoint set to the first point the unit matches; distance from the test that matched, or for
    // a closed object from its anchor.
    int FindInteractionPoint(const CUnit* unit, float* distance);

    const CStageModelBlock* stageModel = nullptr;
    const CStageObjectLists* sceneData = nullptr;
    CFragmentManager* fragments = nullptr;
    CUnit* user = nullptr;
    std::int32_t reservedIndex = -1;
    std::uint16_t userCount = 0;
    std::uint32_t pointKinds[kMaxPoints] = {};
    CMapObject* pointTargets[kMaxPoints] = {};
    std::int32_t currentPoint = -1;
    std::uint32_t pointCount = 0;
    CUsableMapObject* users[kMaxUsers] = {};
    std::uint32_t usableFlags = 1;
    const std::uint8_t* kindEntry = nullptr;
    std::uint32_t pointWords[kMaxPoints] = {};
    std::uint32_t spareWords[2] = {};
    CMapObject* linkedSource = nullptr;

private:
    void ReadKindEntry();
};

// Types 2, 16 and 46: a word per local player that the stage's and the battle manager's prompt passes keep,
// and an event's key and mode, which are saved.
class CUsableMapObjectB : public CUsableMapObject {
public:
    static constexpr std::int32_t kSize = 344;
    static constexpr std::uint16_t kFlags = 0x3;
    static constexpr std::uint32_t kStartEventKey = 206;
    static constexpr std::uint32_t kStartEventMode = 12;
    explicit CUsableMapObjectB(std::uint16_t flags) : CUsableMapObject(flags) {}

    // The base record, then usableFlags, eventKey and eventMode.
    std::uint32_t GetSaveSize() const override;
    std::uint8_t* SaveState(std::uint8_t* out) const override;
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;
    std::int32_t GetPlayerValue(std::int32_t player) const override;
    void SetPlayerValue(std::int32_t value, std::int32_t player) override;

    std::uint32_t offeredFlags[2] = {};
    std::uint32_t eventKey = kStartEventKey;
    std::uint32_t eventMode = kStartEventMode;
    std::uint32_t playerValues[2] = {};
};

// Type 21: claimed by a unit it is hidden, carried on the unit by its anchor, and put back where it stood.
class CUsableMapObjectC : public CUsableMapObject {
public:
    static constexpr std::int32_t kSize = 388;
    static constexpr std::uint16_t kFlags = 0xA;
    static constexpr std::int32_t kAttached = 2;
    explicit CUsableMapObjectC(std::uint16_t flags) : CUsableMapObject(flags) {}

    // The usable initialiser; the object's home is where it was placed.
    int InitCarried(const MapObjectCreateContext& context);
    int Claim(CUnit* user) override;
    // Null releases (1); another user while held gets 0; a new claim needs the object open (state flag 0x8)
    // and hides it.
    int ClaimAndHide(CUnit* user);
    // Slot 24: the object hangs by part 0's anchor from the matrix (its anchor direction along the matrix's Y
    // axis, its anchor point at the matrix's position); 2.
    std::int32_t ApplyAnchorMatrix(std::int32_t anchor, const float matrix[16]) override;
    std::int32_t AttachByAnchor(const float matrix[16]);
    // With flag 0, back at homeMatrix, shown and whole again. 1.
    int PutBack(std::int32_t flag) override;

    float homeMatrix[16] = {};
};
