// Force field trees, influence fields, falloffs and field samplers as the effect reader checks them
// (engine/effect/effect_format.h). A field's nested data (modules, influence, frame, children) follows it in
// the same item, reached through self-relative offsets; frames and children start on 16-byte boundaries.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

struct FieldItem {
    std::vector<std::uint8_t> bytes;
    // Where composites keep the offset to their owning table, which EffectImageBuilder fills.
    std::vector<std::uint32_t> tableWords;
};

class ForceFieldWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit ForceFieldWriter(std::uint32_t kind);
    // The current values from byte 32, as floats; their initial copies follow the kind's layout.
    ForceFieldWriter& Params(const std::vector<float>& values);
    ForceFieldWriter& Word(std::uint32_t at, std::uint32_t value);
    ForceFieldWriter& Influence(Bytes influence);
    ForceFieldWriter& Module(Bytes module);
    // Composites: a frame block that follows attachments (slot and point indices of A; translation from A)
    // or, without slots, stands at the translation given.
    ForceFieldWriter& FrameAt(float x, float y, float z);
    ForceFieldWriter& FrameOnSlot(std::int32_t slot, std::int32_t point);
    ForceFieldWriter& AttachLock(std::uint32_t value);
    ForceFieldWriter& Child(const ForceFieldWriter& child);

    FieldItem Build() const;

private:
    std::uint32_t kind;
    Bytes head;
    Bytes influence;
    std::vector<Bytes> modules;
    bool hasFrame = false;
    float frameAt[3] = {};
    std::int32_t frameSlot = -1;
    std::int32_t framePoint = 0;
    std::vector<FieldItem> children;
};

// Falloffs and influence fields.
std::vector<std::uint8_t> Falloff(std::uint32_t kind, float radius, float width);
std::vector<std::uint8_t> InfluenceCombination(std::uint32_t kind,
                                               const std::vector<std::vector<std::uint8_t>>& children);
// Point: the centre (x, y, z, w) and the owner's vector offset that moves it (0: none).
std::vector<std::uint8_t> InfluencePoint(const float centre[4], std::int32_t centreOffset,
                                         const std::vector<std::uint8_t>& falloff);
// Axis (5) or plane (6) through the origin along the unit direction.
std::vector<std::uint8_t> InfluenceLine(std::uint32_t kind, const float origin[4], const float direction[4],
                                        const std::vector<std::uint8_t>& falloff);
std::vector<std::uint8_t> InfluenceScalar(float reference, const std::vector<std::uint8_t>& falloff);

// A field sampler of an external kind (13 to 16) reading entry `index`.
std::vector<std::uint8_t> ExternalSampler(std::uint32_t kind, std::uint32_t index);
// A sampler of kinds 0 to 3 and 7 to 9 whose field follows it in the same bytes.
std::vector<std::uint8_t> FieldSampler(std::uint32_t kind, const FieldItem& field);
// A sampler of kinds 0 to 3 and 7 to 9 whose field is a tree of the image (EffectImageBuilder::FieldReference
// fills its reference).
std::vector<std::uint8_t> TreeSampler(std::uint32_t kind);
// A sampler of kinds 4 to 6 and 10 to 12 with counts j and m over its fields, which follow it.
std::vector<std::uint8_t> ListSampler(std::uint32_t kind, std::uint32_t j, std::uint32_t m,
                                      const std::vector<FieldItem>& fields);
// Kinds 17 to 20: external entry `index` plus the embedded sampler's vector.
std::vector<std::uint8_t> SumSampler(std::uint32_t kind, std::uint32_t index,
                                     const std::vector<std::uint8_t>& embedded);

}  // namespace content
