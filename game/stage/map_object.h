#pragma once

#include <cstdint>

class CAttackInstance;
class CMapObjectTable;
class CStageModelBlock;
struct StageShape;
struct StageShapeList;
class CUnit;
struct MapObjectCreateContext;
struct StageRenderContext;

// One per object, in the table's instance array: set up by the table, changed by the object kinds.
struct MapObjectInstance {
    std::uint8_t nodeClass = 0;
    std::uint16_t groupIndex = 0;
    std::uint16_t objectFlags = 0;
    std::uint32_t partFlagsUnion = 0;
    std::uint32_t firstPart = 0;
    std::uint32_t partCount = 0;
    // Bit 0 and bits 4..7 put a loose object into the per-frame grids.
    std::uint32_t stateFlags = 0;
    std::uint16_t savedValue = 0;
    std::uint8_t hasRange = 0;
    std::uint8_t partMask = 0;
    std::uint8_t sharedFade = 0;
    float rangeA = 0.0f;
    float rangeB = 0.0f;
    float boxCenter[4] = {};
    float boxHalfExtents[4] = {};
    // Row-major, translation in the fourth row.
    float worldMatrix[16] = {};
};

// One per model part, the parts of an object consecutive in the table's part array. The scene builder's
// part list reads materialByte as the part's LOD record, partState as its box table (intact or broken),
// shapeId as its box (0xFFFF: a point part), partWord as its weight, nodeByte8 as its no-occlusion flag,
// level as its height offset and meshValue27 as its technique remap word (0xFFFF: remap).
struct MapObjectPart {
    std::uint32_t owner = 0;
    std::uint8_t materialByte = 0;
    // 0 intact, 1 hidden or broken off; also the part's collision layer.
    std::uint8_t partState = 0;
    std::uint16_t shapeId = 0xFFFF;
    std::uint16_t partSavedValue = 0;
    std::uint8_t meshByte9 = 0;
    std::uint32_t flags = 0;
    std::uint8_t renderBits = 0;
    // A fade of 1.0 after placement; some kinds keep an object reference's bits here.
    std::uint32_t partWord = 0;
    std::uint8_t nodeByte8 = 0;
    std::uint8_t collidable = 0;
    std::uint16_t link = 0xFFFF;
    float timer = 0.0f;
    float level = 0.0f;
    float viewFade[2] = {1.0f, 1.0f};
    std::uint16_t meshValue20 = 0;
    std::uint16_t one = 1;
    std::uint8_t nodeBit = 0;
    std::int16_t stablePartIndex = 0;
    float partWorldMatrix[16] = {};
    std::uint16_t counter = 0;
    std::int16_t meshValue27 = 0;
    // A highlighted part glows (flag 1): its colour is raised toward ten times by the level (0..255).
    std::uint8_t glowFlag = 0;
    std::uint8_t glowLevel = 0;
    // Drawn in the translucent layers whatever its weight; faded even when the focus needs no fade.
    std::uint8_t forcedTranslucent = 0;
    std::uint8_t alwaysFade = 0;
    // Bit 0: its render items take the ground strain.
    std::uint8_t itemFlag = 0;
    // The part's stairs in its layer's stair-quad table (StagePointQueryContext); 0xFFFF: none.
    std::uint16_t stairQuad = 0xFFFF;
    // Faded by gimmick fades: 1 drawn whole, 0 gone.
    float opacity = 1.0f;
};


// Base of every object placed on a stage by the map-object block. The table owns it; its state flags, part
// records and matrices live in the table's flat arrays (its instance entry and its parts), which it reaches
// by `instance` and `parts`. Until the table sets its entry up, an object keeps a detached entry of its own.
class CMapObject {
public:
    // Object flags (the constructor argument).
    static constexpr std::uint16_t kFootprint = 0x1;
    static constexpr std::uint16_t kPerFrame = 0x2;
    static constexpr std::uint16_t kBreakable = 0x8;
    static constexpr std::uint16_t kListFlag4 = 0x10;
    static constexpr std::uint16_t kGateBehaviourFlag = 0x20;
    static constexpr std::uint16_t kListFlag7 = 0x80;
    static constexpr std::uint16_t kOwnedBaseFlag = 0x200;

    // State flags of the instance entry.
    static constexpr std::uint32_t kEnabled = 0x1;
    static constexpr std::uint32_t kUpdateWanted = 0x2;
    static constexpr std::uint32_t kGatePassable = 0x8;
    static constexpr std::uint32_t kViewBits = 0xF0;
    static constexpr std::uint32_t kDisplayFlagA = 0x400;
    static constexpr std::uint32_t kDisplayFlagB = 0x800;
    static constexpr std::uint32_t kSavePosition = 0x2000;
    static constexpr std::uint32_t kSaveRotation = 0x4000;
    static constexpr std::uint32_t kSavePartMatrices = 0x8000;
    static constexpr std::uint32_t kSavePartBits = 0x10000;
    static constexpr std::uint32_t kSavePartWords = 0x20000;
    static constexpr std::uint32_t kSaveExtensions = 0x3E000;
    static constexpr std::uint32_t kHiddenBit = 0x40000;
    static constexpr std::uint32_t kKindFilterBit = 0x80000;
    static constexpr std::uint32_t kNodeFlag = 0x100000;
    static constexpr std::uint32_t kDisplayFlagHidden3 = 0x200000;

    // Gate states of map objects and navigation links.
    static constexpr std::int32_t kGateOpening = 0;
    static constexpr std::int32_t kGateClosing = 1;
    static constexpr std::int32_t kGateOpen = 2;
    static constexpr std::int32_t kGateClosed = 3;
    static constexpr std::int32_t kGateNone = 4;
    static constexpr std::int32_t kGateType = 4;
    static constexpr std::int32_t kCameraZoneKind = 5;
    // In the object byte: the object takes its view entries in the stage pass.
    static constexpr std::uint8_t kViewUpdateFlag = 0x10;
    static constexpr std::uint16_t kNone16 = 0xFFFF;
    static constexpr std::int32_t kNoUsableKind = 36;

    explicit CMapObject(std::uint16_t flags = 0);
    CMapObject(const CMapObject&) = delete;
    CMapObject& operator=(const CMapObject&) = delete;

    // The virtual operations, in slot order.
    virtual ~CMapObject();                                                              // 0
    virtual int IsEnabled() const;                                                      // 1
    virtual void SetWorldMatrix(const float matrix[16]);                                // 2
    virtual void GetCellBounds(std::int32_t out[4]) const;                              // 3
    virtual void GetHeightRange(float* min, float* max) const;                          // 4
    virtual int Hook5();                                                                // 5
    virtual int Hook6(std::int32_t value);                                              // 6
    virtual void PlaceOnGround(const CStageModelBlock* model, const std::uint8_t* placement);  // 7
    virtual void Reset(const CStageModelBlock* model, const std::uint8_t* placement);   // 8
    virtual void ResetCounters();                                                       // 9
    virtual void Update(const CStageModelBlock* model, float seconds);                  // 10
    virtual std::uint32_t GetSaveSize() const;                                          // 11
    virtual std::uint8_t* SaveState(std::uint8_t* out) const;                           // 12
    // Reads the record at `in`; null, with nothing changed, when it runs past end.
    virtual const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end);  // 13
    virtual void TakeViewEntry(StageRenderContext* context, const void* entry);         // 14
    virtual void OnNotSeen();                                                           // 15
    virtual void OnStageLoaded(StageRenderContext* context);                            // 16
    virtual void Hook17();                                                              // 17
    virtual void OnHit(std::int32_t part, CAttackInstance* attack, const float* point, const float* direction);  // 18
    virtual void OnBlast(std::int32_t part, CUnit* unit, const float* point, const float* direction);          // 19
    virtual void Hook20(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);  // 20
    virtual std::int32_t GetState(std::int32_t x) const;                                // 21
    virtual int Claim(CUnit* user);                                                     // 22
    // Runs on the stage scene builder's thread between its hand-offs; writes only the parts' view fades.
    virtual void UpdateViewFade(std::int32_t view);                                     // 23
    virtual std::int32_t ApplyAnchorMatrix(std::int32_t anchor, const float matrix[16]);  // 24
    // Sweeps the box centre by direction x amount: 3, unmoved, when anything blocks it, else moves and 2.
    virtual std::int32_t TryMove(const float direction[4], float amount);               // 25
    virtual int Hook26();                                                               // 26
    virtual const float* GetWorldPosition() const;                                      // 27
    // Colour r, g, b and range, or null when the object carries no light.
    virtual const float* GetLightRecord() const;                                        // 28
    virtual void ForwardGateState(std::int32_t state);                                  // 29
    virtual std::int32_t GetGateStateChecked() const;                                   // 30
    virtual void SetGateState(std::int32_t state);                                      // 31
    virtual std::int32_t GetGateState() const;                                          // 32
    virtual void SetBreakState(std::int32_t kind, std::int32_t value, std::int32_t flag, const float* direction);  // 33
    // A mission event's command value; every kind so far ignores it.
    virtual void OnEventCommand(std::int32_t value);                                    // 34

    // The common step of every creator: index, octant codes, link words, then Bind. 0 when the stage model,
    // the placement node or its group is missing or an index is out of range.
    int Init(const MapObjectCreateContext& context);
    int Bind(CMapObjectTable* owner, const CStageModelBlock* model, const std::uint8_t* nodeRecord,
             const std::uint8_t* groupRecord, const std::uint8_t* partDefinitions, const std::uint8_t* anchorRecords);
    // The octant codes of a placement rotation (x, y, z, w): facing and facingB.
    static void ComputeOctants(const float quaternion[4], std::uint8_t* facingOut, std::uint8_t* facingBOut);

    // The shape list of a part definition's shape id in a layer, from the table's shape library; null for none.
    const StageShapeList* FindShapeList(std::uint32_t layer, std::uint16_t shapeId) const;
    void SetPartActive(std::uint32_t part, bool on);
    // Whether the part blocks now: the object enabled, the part active in its layer and not flagged 0x20.
    bool IsPartUsable(std::uint32_t part) const;
    void RebuildShapes();
    std::uint32_t CountShapes(std::uint32_t layer) const;
    // The part's first world-space box in its layer's slice of the shape buffer (after the boxes of the
    // earlier parts with shapes in that layer); null when the slice of `count` boxes is not inside the
    // table's world-shape pool.
    const StageShape* GetWorldShapes(std::uint32_t part, std::uint32_t layer, std::uint32_t count) const;
    std::uint32_t AllocateShapes(std::uint32_t take);
    std::int32_t GetDisplayState() const;
    void SetDisplayState(std::int32_t state);
    // Whether the object's trigger counter has run past 15.
    bool IsTriggered() const;
    // The part's kind byte, or the object's own kind where the part carries none; 0 for a part it lacks.
    std::int32_t GetPartKind(std::uint32_t part) const;
    // How many of the counted parts (all but those of kind 3) are broken off or hidden: 0 none, 1 some, 2 all.
    std::int32_t GetPartsState() const;
    // Shows and enables the object in every view, or hides and disables it, with all its parts; nothing for a
    // type-5 object in a run-time slot whose placed-object request holds its state.
    void SetEnabled(bool on);
    // Where local player 0 or 1 stands, against which objects measure their effect and sound distances;
    // null without a battle or a player unit.
    static const float* GetPlayerFocusPoint(std::int32_t player);
    // Whether the mover's owner unit is on this object's side (a player-controlled unit is side 0).
    bool IsSameTeam(const CAttackInstance* mover) const;
    // An attack struck a part: the object's own hit reaction, and the gimmick entry of a shown object hears it.
    void NotifyHit(std::int32_t part, CAttackInstance* attack, const float* point, const float* direction);
    // When the gimmick entry has fired an item: shown in display state 0 and the entry told.
    void CheckGimmickTrigger();
    // The world point where a unit uses the object (x, y, z, w): the world position for usable kinds 14 and
    // 35, else the first anchor of the first anchor part, else anchor 0, else the box centre (then 0).
    std::int32_t GetAnchorPosition(float out[4]) const;
    std::int32_t GetAnchorPoint(float out[4]) const;
    // A frame whose Y axis is the unit normal, at the position.
    static void MakeBasisFromNormal(float out[16], const float position[4], const float normal[4]);
    // The local box from part 0's model spans, when part 0 has a model.
    void FitBoxToModel(float spanX, float spanY, float spanZ);
    // 1 when partMatrices exists afterwards.
    int EnsurePartMatrices();
    void CopyPartMatrices();
    const std::uint8_t* GetPartAnchor(std::uint32_t part) const;
    // World matrix from the placement's rotation and position, the local box from the parts' shapes, and every
    // part reset and placed.
    void BuildMatrices(const CStageModelBlock* model, const std::uint8_t* placement);
    // The union of the parts' shape boxes in object space (layer 1's empty boxes skipped), or the group's own
    // box when no part has shapes: centre then half extents.
    void ComputeLocalBox(float box[8]) const;
    void SetLocalBoxFrom(const float box[8]);
    // The local box through the world matrix: centre and half extents.
    void GetWorldBox(float centre[3], float half[3]) const;

    // The instance entry's state flags.
    std::uint32_t& StateFlags() { return instance->stateFlags; }
    std::uint32_t StateFlags() const;
    std::uint32_t GetPartCount() const;
    MapObjectPart* GetPart(std::uint32_t part) const;
    std::uint32_t GetTypeId() const { return static_cast<std::uint32_t>(type); }
    std::int32_t GetKind() const { return kind; }

    std::uint16_t linkKey = kNone16;
    std::uint16_t linkedObject = kNone16;
    // A camera-zone object's (kind 5) zone data, its placement's words 28 and 30: the first and the alternate
    // record of the stage parameter table's camera zones (0xFFFF: none). Other kinds carry no zone.
    std::uint16_t zoneRecords[2] = {kNone16, kNone16};
    bool HasZoneData() const { return kind == kCameraZoneKind && zoneRecords[0] != kNone16; }
    float* partMatrices = nullptr;
    const std::uint8_t* group = nullptr;
    const std::uint8_t* partDefs = nullptr;
    const std::uint8_t* node = nullptr;
    const std::uint8_t* typeEntry = nullptr;
    const std::uint8_t* modelEntry = nullptr;
    std::uint16_t objectFlags = 0;
    std::uint8_t facing = 8;
    std::uint8_t facingB = 0;
    CMapObjectTable* table = nullptr;
    std::int32_t index = 0;
    std::uint32_t turnedParts = 0;
    float yawStep = 0.0f;
    float movement[4] = {};
    StageShape* shapeBuffers[2] = {};
    std::uint32_t activeParts[2] = {};
    const std::uint8_t* anchors = nullptr;
    std::int8_t anchorCount = 0;
    std::uint8_t state = 0;
    std::uint8_t team = 1;
    std::uint16_t counter = 0;
    std::uint8_t reserved = 0;
    // The trigger counter: IsTriggered once it passes 15.
    std::uint8_t counterByte = 0;
    std::uint8_t counterLimit = 3;
    std::uint16_t gimmickId = kNone16;
    // The usable kinds' kind (36 = none), read by the anchor position.
    std::int32_t usableKind = kNoUsableKind;
    // The character (unit type) whose player may use the object; -1: nobody's.
    std::int32_t usableCharacter = -1;

    // The entry and parts in the table's arrays (the detached entry and no parts before set-up).
    MapObjectInstance* instance;
    MapObjectPart* parts = nullptr;

    // Read from the node and its type entry by Bind: the type id, the node's variant byte and its group.
    std::int32_t type = 0;
    std::int32_t kind = 0;
    std::uint32_t groupIndex = 0;
    std::uint8_t objectByte = 0;
    // The name plates' indicator: bit v while the object is turned on for view v, and bit v once the battle
    // manager has shown its indicator there (cleared when it is turned off, so it is new again).
    std::uint8_t indicatorViews = 0;
    std::uint8_t indicatedViews = 0;
    // Non-zero keeps a moving object out of the point queries' pass over the per-frame cells.
    std::uint8_t groundQueryExcluded = 0;
    // Per-player interaction bytes; the gimmick interaction list sets the third and fourth.
    std::uint8_t interactionBytes[4] = {};
    // The two control words and two counters a gimmick's kind-25 control sets (objects of type 25).
    std::int32_t controlWords[2] = {};
    std::int32_t controlCounters[2] = {};

private:
    MapObjectInstance detached;
};
