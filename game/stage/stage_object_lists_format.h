// Section 5 of the stage's main data: a sub-file of 7 to 12 entries holding the map-object block, the
// placement nodes, the model group and mesh tables, the model entries, the shape library, the node motion
// table, the fixture lists and the keyed lists.
#pragma once

#include <cstdint>

struct SStageObjectListsLayout {
    static constexpr std::uint32_t kMinEntries = 7;
    static constexpr std::uint32_t kMaxEntries = 12;

    static constexpr std::uint32_t kMapObjectEntry = 0;
    static constexpr std::uint32_t kNodeEntry = 1;
    static constexpr std::uint32_t kMeshTablesEntry = 2;
    static constexpr std::uint32_t kModelEntriesEntry = 3;
    static constexpr std::uint32_t kShapeLibraryEntry = 4;
    static constexpr std::uint32_t kNodeMotionEntry = 5;
    static constexpr std::uint32_t kFixtureEntry = 6;
    static constexpr std::uint32_t kList7Entry = 7;
    static constexpr std::uint32_t kList8Entry = 8;
    static constexpr std::uint32_t kList9Entry = 9;
    static constexpr std::uint32_t kList10Entry = 10;
    static constexpr std::uint32_t kList11Entry = 11;

    // The mesh tables: exactly 5 entries; entry 3 is not used.
    static constexpr std::uint32_t kMeshTableEntries = 5;
    static constexpr std::uint32_t kGroupCountTable = 0;
    static constexpr std::uint32_t kGroupTable = 1;
    static constexpr std::uint32_t kMeshTable = 2;
    static constexpr std::uint32_t kMeshExtraTable = 4;

    // The model entries: two sets (intact and broken layers) when entry 3 holds two sub-files of one count.
    static constexpr std::uint32_t kModelEntrySets = 2;

    // The streamed models (the base file's map-object data): a sub-file of 16 slot models per model entry,
    // followed, when it holds 17 entries per model entry, by one sub-file of fixture models per model entry.
    static constexpr std::uint32_t kStreamedSlotsPerModel = 16;
};

// Placement node, 32 bytes.
struct SStageNodeLayout {
    static constexpr std::uint32_t kBytes = 32;
    static constexpr std::uint32_t kModelGroup = 0;     // u16
    static constexpr std::uint32_t kTypeIndex = 2;      // index into the stage model's type table
    static constexpr std::uint32_t kMaterialClass = 3;  // i8
    static constexpr std::uint32_t kNodeClass = 4;      // also the model-set index
    static constexpr std::uint32_t kEffectSet = 5;
    static constexpr std::uint32_t kKind = 6;  // the variant byte
    static constexpr std::uint32_t kByte8 = 8;
    static constexpr std::uint32_t kFragmentKind = 11;  // how the node's fragments fly, 0..3
    static constexpr std::uint32_t kHiddenInViews = 9;  // non-zero: not shown when the battle starts
    static constexpr std::uint32_t kSide = 17;          // 0, 1, 2: the side that may pass (teams 1, 0, 2)
    static constexpr std::uint32_t kOffAtStart = 20;    // non-zero: hidden, disabled and without shapes
    static constexpr std::uint32_t kBreakType = 10;
    static constexpr std::uint32_t kSavedValue = 12;  // u16
    static constexpr std::uint32_t kMotionId = 14;    // u16
    // bit 0 shared view fade, bit 4 shared gimmick controller, bit 6 flagged object, bit 7 copied into the
    // state flags
    static constexpr std::uint32_t kFlags = 24;
    static constexpr std::uint32_t kByte25 = 25;
    static constexpr std::uint32_t kLinkWord = 24;    // u16: bit 15 opens the navigation link when broken
    static constexpr std::uint32_t kGimmick = 26;  // 0xFF = none
};

// Model group, 48 bytes.
struct SStageGroupLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kFirstMesh = 0;     // i32
    static constexpr std::uint32_t kPartCount = 4;     // u32
    static constexpr std::uint32_t kBoxCentre = 16;    // 4 f32: the group's own box, for parts without shapes
    static constexpr std::uint32_t kHalfExtents = 32;  // 4 f32
};

// Mesh record, 112 bytes.
struct SStageMeshLayout {
    static constexpr std::uint32_t kBytes = 112;
    static constexpr std::uint32_t kShapeId = 0;  // u16, also the part's model id; 0xFFFF = none
    static constexpr std::uint32_t kRole = 2;     // 19 = anchor part
    static constexpr std::uint32_t kMaterialClass = 3;
    static constexpr std::uint32_t kMaterialByte = 4;  // the part's LOD record
    static constexpr std::uint32_t kByte9 = 9;
    static constexpr std::uint32_t kBreakType = 10;    // 0 = the node's
    static constexpr std::uint32_t kFlags = 11;        // bit 0 collidable when intact
    static constexpr std::uint32_t kSavedValue = 12;   // u16
    static constexpr std::uint32_t kValue20 = 20;      // u16
    static constexpr std::uint32_t kParent = 22;       // parent part + 1; 0 = the object
    static constexpr std::uint32_t kValue27 = 27;      // i8
    static constexpr std::uint32_t kMatrix = 32;       // 4x4 f32
    static constexpr std::uint32_t kAnchorCount = 100;
};

// The node motion table (entry 5): u32 count, then one 4-byte entry per model group; bit 0 of an entry's
// fourth byte enables it.
struct SStageNodeMotionLayout {
    static constexpr std::uint32_t kBytes = 4;
    static constexpr std::uint32_t kEnableByte = 3;
};

// The map-object block (entry 0): u32 sub-section count (3) and their offsets from the block's start.
// Sub-section 0: u16 instanceCount, u16 reservedRuntimeCount. Sub-section 1: instanceCount u16 node indices.
// Sub-section 2: instanceCount placement records.
struct SMapObjectBlockLayout {
    static constexpr std::uint32_t kSubSections = 3;
    static constexpr std::uint32_t kHeader = 0;
    static constexpr std::uint32_t kNodeIndices = 1;
    static constexpr std::uint32_t kPlacements = 2;
    static constexpr std::uint32_t kHeaderBytes = 4;
};

// A placement record, 36 bytes.
struct SMapObjectPlacementLayout {
    static constexpr std::uint32_t kBytes = 36;
    static constexpr std::uint32_t kPosition = 0;    // 3 f32
    static constexpr std::uint32_t kRotation = 12;   // quaternion x, y, z, w
    static constexpr std::uint32_t kWord28 = 28;     // u16, carried
    static constexpr std::uint32_t kWord30 = 30;     // u16, carried
    static constexpr std::uint32_t kLinkKey = 32;    // u16
    static constexpr std::uint32_t kLinkedObject = 34;  // u16
    static constexpr std::uint32_t kCopiedBytes = 28;   // position and rotation
};

// Model entry record: byte 0 the offset of the first bounds element, byte 1 their number, then one kind
// byte per element; each element begins with its bounds minimum and maximum (4 floats each).
struct SStageModelEntryLayout {
    static constexpr std::uint32_t kFirstElementByte = 0;
    static constexpr std::uint32_t kElementCountByte = 1;
    static constexpr std::uint32_t kKindBytes = 2;
    static constexpr std::uint32_t kKind0Bytes = 32;
    static constexpr std::uint32_t kKind1Bytes = 48;
    static constexpr std::uint32_t kBoundsBytes = 32;
};

// A fixture list entry: u32 count and count u32 offsets (from the entry's start) of fixture records, each a
// 4x4 f32 matrix then the bounds minimum and maximum (4 floats each).
struct SStageFixtureLayout {
    static constexpr std::uint32_t kBytes = 96;
    static constexpr std::uint32_t kMatrixBytes = 64;
    static constexpr std::uint32_t kMin = 64;
    static constexpr std::uint32_t kMax = 80;
};

// The keyed lists: u32 count, then the entries.
struct SStageKeyedListLayout {
    static constexpr std::uint32_t kList7Bytes = 32;
    static constexpr std::uint32_t kList7Key = 24;  // u16
    // A usable object's kind entry is the list-7 entry of its placement's link key: byte 0 its kind, byte 5
    // its flags.
    static constexpr std::uint32_t kList7Kind = 0;
    static constexpr std::uint32_t kList7Flags = 5;
    static constexpr std::uint32_t kList8Bytes = 4;  // {u16 key, u16 value}
    static constexpr std::uint32_t kList9Bytes = 8;  // {u16 key, u16 id0, u16 id1, u16 id2}
    static constexpr std::uint32_t kList11PairBytes = 4;
    static constexpr std::uint16_t kNoKey = 0xFFFF;
};

// The shape library (entry 4): a sub-file of two layer blocks, collision layers 0 and 1. A layer block is
// u32 n, u32 size[n], then, from the first 16-byte boundary after the sizes, n shape lists back to back:
// size 0 an empty list, size 32 one flat-topped shape without a header, otherwise a 16-byte header (shape
// count, one kind byte per shape) followed by its shapes.
struct SStageShapeLibraryLayout {
    static constexpr std::uint32_t kLayers = 2;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kMaxHeaderShapes = kHeaderBytes - 1;
    static constexpr std::uint32_t kShapeBytes = 32;  // {x0, y0, z0, w, x1, y1, z1, w} f32
    static constexpr std::uint32_t kListAlignment = 16;
    static constexpr std::uint8_t kFlatTop = 4;
    static constexpr std::uint32_t kMaxLists = 0xFFFF;  // list 0xFFFF would be the no-list id
    // Where the lists of a layer block with n lists begin.
    static constexpr std::uint32_t ListsStart(std::uint32_t n) {
        return (4 * n + 4 + kListAlignment - 1) & ~(kListAlignment - 1);
    }
};

// The fragment groups (the mesh tables' entry 4): u32 count, then count u32 offsets from the table's start,
// one per model id (0: no group); a group is a u32 definition count and its definitions. A break throws one
// fragment per definition of its part's model's group.
struct SStageFragmentLayout {
    static constexpr std::uint32_t kBytes = 112;
    static constexpr std::uint32_t kMatrix = 0;   // 4x4 f32: the fragment in its part's frame
    static constexpr std::uint32_t kPivot = 64;   // 4 f32: the pivot of the fragment's model
    static constexpr std::uint32_t kCentre = 80;  // 4 f32: the fragment's centre in its own frame
    static constexpr std::uint32_t kModel = 96;   // u16: the fragment's model id, 0xFFFF none
    static constexpr std::uint32_t kValues = 100;  // 2 x u32
};

// The map-object motion table (entry 5, read as well as the node motion table above). Sectioned form: u32
// section count n, then n u32 offsets from the block's start; section 0 the header, 1 the index table, 2 the
// records, each running to the next offset (the last to the block's end). Plain form, when the header's
// second u16 at the block's start is non-zero: header at 0, index table at 16, records after it.
// Header: u16 model count, u16 record count. Index table: one i32 record index per model id, -1 for none.
struct SMapObjectMotionTableLayout {
    static constexpr std::uint32_t kHeaderSection = 0;
    static constexpr std::uint32_t kIndexSection = 1;
    static constexpr std::uint32_t kRecordSection = 2;
    static constexpr std::uint32_t kSections = 3;
    static constexpr std::uint32_t kModelCount = 0;   // u16
    static constexpr std::uint32_t kRecordCount = 2;  // u16
    static constexpr std::uint32_t kHeaderBytes = 4;
    static constexpr std::uint32_t kPlainIndexTable = 16;
    static constexpr std::uint32_t kIndexBytes = 4;
    static constexpr std::int32_t kNoRecord = -1;
};

// A motion record, 64 bytes: a translation with velocity and acceleration, a spin and a pendulum swing,
// repeated in cycles with a pause between them.
struct SMapObjectMotionRecordLayout {
    static constexpr std::uint32_t kBytes = 64;
    static constexpr std::uint32_t kFlags = 0;  // u8, computed at load
    static constexpr std::uint8_t kMoves = 0x1;
    static constexpr std::uint8_t kSwings = 0x2;
    static constexpr std::uint32_t kPingPong = 2;        // u8, non-zero: forward then back
    static constexpr std::uint32_t kDuration = 4;        // f32 seconds
    static constexpr std::uint32_t kPause = 8;           // f32 seconds
    static constexpr std::uint32_t kVelocity = 16;       // 3 f32, units per second
    static constexpr std::uint32_t kSpin = 28;           // 3 f32, degrees per second about X, Y, Z
    static constexpr std::uint32_t kAcceleration = 40;   // 3 f32, units per second squared
    static constexpr std::uint32_t kPivotHeight = 52;    // f32
    static constexpr std::uint32_t kSwingAmplitude = 56;  // f32 degrees, peak to peak
    static constexpr std::uint32_t kSwingYaw = 60;       // f32 degrees
};
