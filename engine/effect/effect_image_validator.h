// Checks a particle manager table image once, before anything binds it: the head, the four offset tables and
// the fixed part of every item they name must lie inside the image, counts stay within their limit, emitter
// record types name a row, and no table or item starts inside the head or an offset table. Effect data is
// used in place and unchecked afterwards, so every bound a later reader relies on is held here.
#pragma once

#include <cstdint>

namespace zuno {

enum class EEffectImageFault : std::uint8_t {
    kNone,
    kTooSmall,       // fewer bytes than the 72-byte head, or than the stated size
    kSizeMismatch,   // the size word differs from the bytes the file gives
    kCountTooLarge,  // a count above 65,535
    kTableOutside,   // an offset table leaves the image or starts inside the head
    kTablesOverlap,  // two offset tables share bytes
    kItemOutside,    // an item's fixed part leaves the image, or it starts in the head or a table
    kItemRepeated,   // two entries of one table name the same item
    kBadRecordType,  // an emitter record type outside 0 to 11
    // Particle records: what the spawn commands, draw set-up, animators, curves and modules read.
    kBadRecord,    // a record over another, run-time words not zero, or a block of more than 2^20 particles
                   // (trails: a record too short for its trail words, or a ring of 0 or above 255 samples;
                   // meshes: a record shorter than 600 bytes or whose frame tables leave the image)
    kBadTemplate,  // a particle template outside the image, or a particle size outside 32 to 65,536
                   // (trails: or too small for the ring; meshes: a mode-1 frame index not below the count)
    kBadSlot,      // a slot table entry neither -1 nor room for its attribute past the particle head
    kBadSpawnCommand,  // a spawn program outside the image, or a command outside its kind's range or stride
    kBadAnimator,      // an animator outside the image, of a kind above 4 or with no frames
    kBadModifier,      // a modifier or force outside the image, of a kind out of range, or nested too deep
    kBadModule,        // a module outside the image, of a kind above 28, or offsets outside the stride
    kBadCurve,         // a life curve outside the image or of a kind above 11
    kBadProgram,       // an operator program that the verifier refuses
    kBadInstance,      // an instance's program holder, shape, record or run-time word out of place
    kBadController,    // a controller off its boundary, or its table, shape, instance or module lists out of
                       // place
    kBadShape,         // a shape outside the image or of a kind above 11
    // Force field trees: a field, influence field, falloff or frame outside the image, of a kind out of
    // range, an offset past its owner, a child list outside the image, a tree deeper than 64 (a cycle) or of
    // more than 65,535 visits, or written data over another item.
    kBadField,
    kBadSampler,  // a field sampler of a kind above 20, with a field list out of place or an external index
                  // above 3
    // A group record (types 3 and 8): a list or part out of place, a child listed twice or nested too deep,
    // a group child of a type-8 group, or a group particle whose transform block, states or owner slot do
    // not fit.
    kBadGroup,
};

struct S_EFFECT_IMAGE_CHECK {
    EEffectImageFault fault = EEffectImageFault::kNone;
    // Which table (0 controllers, 1 instances, 2 records, 3 modifiers) and entry, -1 when not one.
    // Faults inside an item keep its table and entry, and the image offset of the word that failed.
    std::int32_t table = -1;
    std::int32_t entry = -1;
    // The image offset of the word that failed.
    std::uint32_t offset = 0;
};

// True when the image of `size` bytes may be bound; otherwise false with the first fault in `check`.
bool ValidateEffectTableImage(const std::uint8_t* image, std::uint32_t size, S_EFFECT_IMAGE_CHECK* check);

}  // namespace zuno
