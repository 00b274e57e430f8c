// Particle manager table images as the effect reader checks and binds them (engine/effect/effect_format.h):
// the 72-byte head, the four tables of self-relative offsets, then the items, each on a 4-byte boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tools/content/force_field_writer.h"
#include "tools/content/particle_record_writer.h"

namespace content {

// The head of a sprite particle's draw command: the display list builds the particle's quad from it.
struct SpriteCommand {
    std::uint16_t opcode = 0;  // 0 billboard, 1 rotated billboard, 2 oriented quad
    std::uint8_t flags = 0;
    std::uint16_t blendMode = 0;  // 0 to 5
    std::uint16_t row = 0;        // writer row, 0 to 47
    std::uint16_t textureIndex = 0;
    std::uint8_t auxiliary = 0;
};

// Writes the command head into a particle template (at least 48 bytes) from byte 32.
void WriteSpriteCommand(std::vector<std::uint8_t>& particleTemplate, const SpriteCommand& command);

// The band of a chain record (type 9): its template's draw state and values (engine/effect/particles/
// chain_emitter.h names the offsets).
struct ChainBand {
    std::uint8_t flags = 0;  // 0x08: alpha threshold
    std::uint16_t blendMode = 0;
    std::uint16_t row = 0;  // writer row, 0 to 47
    std::uint16_t textureIndex = 0;
    std::uint8_t alongParts = 0;  // the most parts of a bent segment
    std::uint8_t twistParts = 0;  // ... and of a twisted one
    std::uint32_t colour = 0xFFFFFFFFu;
    float width = 1.0f;
    std::uint32_t orientation = 0;  // 0 facing, 1 direction vectors, 2 camera right, 3 camera down
    float life = 1.0f;
};

// Writes the band into a particle template, grown to the chain's 224 bytes (its size word too).
void WriteChainBand(std::vector<std::uint8_t>& particleTemplate, const ChainBand& band);

// The trail words of a trail record (types 4 to 6).
struct TrailSettings {
    std::uint16_t flags = 0;  // bit 0 head cap, 1 fade, 2 coordinate along v, 3 backwards, 4 spline
    std::uint16_t sampleCount = 16;
    float interval = 0.125f;  // seconds of age between samples
    float decay = 0.0f;
    float curvatureWeight = 0.0f;
};

// Writes a trail particle template's command head (a callback command: the command's opcode is not used;
// the row's start stamps the callback) and an empty ring whose first sample waits for the particle's first
// step. The template must be large enough to hold its head.
void WriteTrailTemplate(std::vector<std::uint8_t>& particleTemplate, std::uint32_t type,
                        const SpriteCommand& command);

// A mesh record's frames: the meshes' half extents, how a particle's frame is chosen (0 by view distance,
// 1 by its index, 2 to 5 by a cycle) and, per frame, its threshold and mesh number (the container's part).
struct MeshFrames {
    float halfExtents[3] = {0.5f, 0.5f, 0.5f};
    std::uint16_t mode = 0;
    std::vector<float> thresholds;
    std::vector<std::uint32_t> numbers;  // as many as thresholds
};

// A trail record (type 4 to 6) of the emitter record item (EmitterRecordWriter) with its trail words and
// WriteTrailTemplate's head in its template, typed, as a group child or a table's record.
std::vector<std::uint8_t> TrailRecordBytes(std::uint32_t type, std::vector<std::uint8_t> item,
                                           const TrailSettings& trail, const struct SpriteCommand& command);

// A mesh record (type 7) as EffectImageBuilder::MeshRecord lays it, typed, as a group child or a table's
// record.
std::vector<std::uint8_t> MeshRecordBytes(EmitterRecordWriter record, const MeshFrames& frames,
                                          const struct SpriteCommand& command);

// A sub-emission controller of a group record (types 3 and 8).
struct SubEmission {
    std::uint32_t flags = 1;  // bits 0 to 2 the rate mode, then faded (5), spread (6), orient (7), advance
                              // (8) and a type-8 parent (9)
    std::uint32_t stateIndex = 0;
    std::vector<std::uint8_t> shape;     // an emitter shape record, or none
    std::vector<std::uint32_t> targets;  // indexes into GroupParts::instances
};

struct GroupParts;

// A child emitter record (EmitterRecordWriter) and its type; a group child has its own parts.
struct GroupChild {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> record;
    std::shared_ptr<const GroupParts> parts;
};

// What a group record owns, laid out after its common part.
struct GroupParts {
    std::uint32_t flags2 = 0;  // bit 0 kill at end of life, bit 1 kill when faint, bit 5 kill finished
    std::vector<SubEmission> controllers;
    // Each emitter instance (EmitterInstanceWriter) and the index of the child record it feeds (-1: none).
    std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> instances;
    std::vector<GroupChild> children;
    // The group's own force field trees (ForceFieldWriter), each on a 16-byte boundary; their composites
    // find the table.
    std::vector<FieldItem> fields;
    std::vector<std::uint8_t> animator;  // type 8's frame animator
};

class EffectImageBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    // An emission controller (EmissionControllerWriter) that feeds the instances with these indexes; it is
    // placed on its 16-byte boundary and finds the table through its word at 148.
    EffectImageBuilder& Controller(Bytes item, std::vector<std::uint32_t> feeds = {});
    // An emitter instance (at least 160 bytes; shorter items are padded with zeros).
    EffectImageBuilder& Instance(Bytes item);
    // An instance that feeds the record with this index (its word 32 points at it).
    EffectImageBuilder& InstanceOf(std::uint32_t recordIndex, Bytes item);
    // An emitter record: its type (0 to 11) goes into word 1 of the item, which must hold at least 8 bytes;
    // short items are padded with zeros to the common part (a mesh record's to its container word).
    EffectImageBuilder& Record(std::uint32_t type, Bytes item);
    // A sprite record (type 0 to 2) whose particle template carries this draw command from byte 32.
    EffectImageBuilder& SpriteRecord(std::uint32_t type, Bytes item, const struct SpriteCommand& command);
    // A chain record (type 9) of the emitter record item (EmitterRecordWriter) whose template carries the
    // band.
    EffectImageBuilder& ChainRecord(Bytes item, const ChainBand& band);
    // A settings record (type 10 or 11) whose template holds the block's words (effect_format.h settings::);
    // words the type does not store are dropped.
    EffectImageBuilder& SettingsRecord(std::uint32_t type, const std::vector<std::uint32_t>& words);
    // A trail record (type 4 to 6) with its trail words, whose template gets WriteTrailTemplate's head.
    EffectImageBuilder& TrailRecord(std::uint32_t type, Bytes item, const TrailSettings& trail,
                                    const SpriteCommand& command);
    // A mesh record (type 7): the record lengthened to hold its container word, its frames, and the mesh
    // command (opcode 6; row: mesh kind + 84, cull mode in bits 8 and 9, depth write in bit 15) in its
    // template from byte 32. The thresholds double as the spawn's pick table.
    EffectImageBuilder& MeshRecord(EmitterRecordWriter record, const MeshFrames& frames,
                                   const struct SpriteCommand& command);
    // A group record (type 3 or 8): `item` is an EmitterRecordWriter record whose template is a group
    // particle; the group's words from 512 on name the parts, laid out after it.
    EffectImageBuilder& GroupRecord(std::uint32_t type, Bytes item, const GroupParts& parts);
    EffectImageBuilder& Modifier(Bytes item);
    // A force field tree (ForceFieldWriter), on a 16-byte boundary; its composites find the table.
    EffectImageBuilder& FieldTree(const FieldItem& tree);
    // The self-relative field reference at byte `at` of record `recordIndex` names field tree `treeIndex`.
    EffectImageBuilder& FieldReference(std::uint32_t recordIndex, std::uint32_t at, std::uint32_t treeIndex);
    // Mode 0 none, 1 linear, other values exponential.
    EffectImageBuilder& Fade(std::uint16_t mode, float duration);
    EffectImageBuilder& FixedSteps(std::uint32_t count, float length);

    // The image; its first word is its size.
    Bytes Build() const;

private:
    std::vector<Bytes> groups[4];
    std::vector<std::pair<std::size_t, std::uint32_t>> instanceRecords;
    std::vector<std::vector<std::uint32_t>> treeTableWords;
    // Per record: the words inside it (beyond its own at 24) that name the table.
    std::vector<std::vector<std::uint32_t>> recordTableWords;
    struct Reference {
        std::uint32_t record;
        std::uint32_t at;
        std::uint32_t tree;
    };
    std::vector<Reference> fieldReferences;
    // Per controller: where its instance list lies in the item, and the instances it names.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> controllerFeeds;
    std::uint16_t fadeMode = 0;
    float fadeDuration = 0.0f;
    std::uint32_t stepCount = 0;
    float stepLength = 0.0f;
};

}  // namespace content
