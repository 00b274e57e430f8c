// The objects a battle places on the stage at set-up, one request per stage object of its stage set-up.
// The stage loader writes the requests over the first run-time slots of the map-object block, each moved to
// its side of a 500-unit cell, and the type-5 creator makes a request-backed object in each of those slots
// that keeps its request's kind code, state byte and owner code for its reactions and the mid-battle save.
#pragma once

#include <cstdint>

#include "game/stage/topple_map_object.h"

class CStageModelBlock;
class CStageObjectLists;
struct MapObjectCreateContext;

inline constexpr std::uint32_t kMaxPlacedObjectRequests = 360;
inline constexpr std::uint8_t kPlacedObjectTemplateKind = 5;
inline constexpr std::uint8_t kPlacedObjectOwnerNone = 255;
// Bit 7 of an owner code: the object is shown in every view.
inline constexpr std::uint8_t kPlacedObjectOwnerVisible = 0x80;
// The game-system manager's mode value under which every request takes template variant 4.
inline constexpr std::int32_t kPlacedObjectVariantMode = 9;
inline constexpr std::uint8_t kPlacedObjectModeVariant = 4;

struct SPlacedObjectRequest {
    float position[3];
    // About y: (0, sin(a/2), 0, cos(a/2)).
    float rotation[4];
    // The cell side 0..3.
    std::int16_t direction;
    std::uint8_t templateKind;
    std::uint8_t templateVariant;
    std::uint8_t owner;
    std::uint8_t state;
    std::int32_t kindCode;
};

// Appends a request: position in world units, the angle about y in radians, the cell side, the kind code, the
// state byte, the template variant and the owner code (255 none). 0, with nothing added, when the list holds
// kMaxPlacedObjectRequests.
int AddPlacedObjectRequest(float x, float y, float z, float angle, std::int32_t direction, std::int32_t kindCode,
                           std::uint8_t state, std::uint8_t variant, std::uint8_t owner);
// Empties the list and forgets the objects made from it (the battle set-up does before it adds requests).
void ClearPlacedObjectRequests();
std::uint32_t GetPlacedObjectRequestCount();
// Request i, or null past the count.
SPlacedObjectRequest* GetPlacedObjectRequest(std::uint32_t i);
// Whether the set-up holds the enabled state of request i's object, so that events cannot switch it: unless
// byte 38 of the request's entry (the third byte of its kind code) is negative, as it is for kind code -1.
// Held for an index past the count.
bool IsPlacedObjectEnableHeld(std::uint32_t i);

// Moves (x, z) to its 500-unit cell's centre, then 80 from the cell's low x side for direction 0, 420 along z
// for 1, 420 along x for 2, 80 along z for 3; any other direction puts it on the cell's corner.
void SnapToCellSide(float* x, float* z, std::int32_t direction);

// Writes the requests, snapped to their cell sides, into the first run-time slots of the map-object block of
// section 5 (sectionSize bytes): position and rotation, the word after them kept, the link words -1, and the
// node of the stage's type-5 template of the request's variant. Answers the number written: the requests that
// fit the block's run-time slots, 0 for a block that is missing or damaged.
std::uint32_t BuildPlacedObjectEntries(std::uint8_t* section, std::uint32_t sectionSize, const CStageModelBlock& model,
                                       const CStageObjectLists& lists);

// The type-5 creator: a request-backed object in a run-time slot whose request exists, else the table's
// default kind for the slot.
CMapObject* CreatePlacedMapObject(const MapObjectCreateContext& context);

// Refreshes the visibility of every placed object of template kind 5 whose owner code is owner.
void RefreshPlacedObjectsByOwner(std::uint8_t owner);

class CPlacedMapObject : public CToppleMapObject {
public:
    static constexpr std::uint8_t kFlagVariant = 2;
    static constexpr std::uint8_t kInvalidOwner = 127;
    static constexpr std::uint32_t kSaveWords = 4;

    explicit CPlacedMapObject(std::uint16_t flags) : CToppleMapObject(flags) {}
    ~CPlacedMapObject() override;

    // The topple kind's reset, then the request's kind code, state byte and owner code (visibility from the
    // owner's bit 7, the three flag words from the template variant); an object whose request is gone takes
    // kind 0, state 0 and owner 127.
    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    // The base record, then the request index, kind code, state byte and owner code as 32-bit words.
    std::uint32_t GetSaveSize() const override;
    std::uint8_t* SaveState(std::uint8_t* out) const override;
    // Reads them back; also into the request when the saved index is the object's and the request exists.
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;
    // A unit touching a part: the topple kind's reaction, only while the request exists.
    void OnBlast(std::int32_t part, CUnit* unit, const float* point, const float* direction) override;

    // Shown in every view when PartsInState(0) holds, else hidden.
    void RefreshVisibility();
    // Whether every part of kind 1 or 2 (the part's break kind, else the node's) is in state s: false for s of 2
    // or more; with no such part, true only for s 0.
    bool PartsInState(std::uint32_t s) const;

    std::uint32_t requestIndex = 0;
    std::int32_t kindCode = 0;
    std::uint8_t stateByte = 0;
    std::uint8_t ownerCode = 0;
    std::uint8_t templateVariant = 0;
    std::uint32_t flagWords[3] = {};
};
