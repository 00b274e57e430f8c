/*
 * Serialises a stage's object lists, the map-object block and the motion table.
 * StageObjectListsEntries builds each entry as its own byte vector at a fixed index, and
 * WriteStageObjectLists joins them into a section file. The map-object block comes in as finished
 * bytes, so a caller runs WriteMapObjectBlock first and stores the result in the file structure.
 * Records are built by appending: fields go out in rising offset order, and PadTo fills the gaps
 * up to the offsets that the layouts name.
 */
#include "tools/content/stage_object_lists_writer.h"

#include <cstring>

#include "game/stage/stage_object_lists_format.h"
#include "tools/content/stage_file_writer.h"

namespace content {

namespace {

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendF32(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t bits = 0;
    // Keeps the float's bit pattern, so that it is stored unconverted and in the same byte order
    // as the integers.
    std::memcpy(&bits, &value, sizeof(bits));
    AppendU32(out, bits);
}

// Takes an absolute size, so callers add the record's start to a field offset. resize also
// shrinks: an offset below what is already written would cut bytes off, which is why fields must
// be appended in offset order.
void PadTo(std::vector<std::uint8_t>& out, std::size_t size) {
    out.resize(size, 0);
}

// Layout: two leading bytes, one kind byte per element, then all the bounds. With 3 elements the
// bounds begin at byte 5.
std::vector<std::uint8_t> WriteModelEntry(const std::vector<SStageModelBoundsElement>& elements) {
    using E = SStageModelEntryLayout;
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(E::kKindBytes + elements.size()));
    out.push_back(static_cast<std::uint8_t>(elements.size()));
    for (const SStageModelBoundsElement& element : elements) out.push_back(element.kind);
    // A second pass, because every kind byte comes before the first bounds.
    for (const SStageModelBoundsElement& element : elements) {
        const std::size_t start = out.size();
        for (float v : element.min) AppendF32(out, v);
        AppendF32(out, 1.0f);
        for (float v : element.max) AppendF32(out, v);
        AppendF32(out, 1.0f);
        // Minimum and maximum, each closed with a 1.0, take 32 bytes. That fills a kind 0 element;
        // any other kind is padded with zeros to the kind 1 size.
        PadTo(out, start + (element.kind == 0 ? E::kKind0Bytes : E::kKind1Bytes));
    }
    return out;
}

std::vector<std::uint8_t> WriteModelSet(const std::vector<std::vector<SStageModelBoundsElement>>& entries) {
    std::vector<std::vector<std::uint8_t>> records;
    // An entry without elements still gives a two-byte record, so later entries keep their index.
    for (const auto& entry : entries) records.push_back(WriteModelEntry(entry));
    return WriteSectionFile(records);
}

std::vector<std::uint8_t> WriteFixtureList(const std::vector<SStageFixture>& fixtures) {
    std::vector<std::uint8_t> out;
    AppendU32(out, static_cast<std::uint32_t>(fixtures.size()));
    // The records start after the count and one offset word per fixture, measured from the list's
    // first byte: 12 for two fixtures.
    const std::size_t first = 4 + 4 * fixtures.size();
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        AppendU32(out, static_cast<std::uint32_t>(first + i * SStageFixtureLayout::kBytes));
    // Each fixture writes 24 floats, 96 bytes, with no padding, so the offsets above hold only
    // while the layout's kBytes is 96.
    for (const SStageFixture& fixture : fixtures) {
        for (float v : fixture.matrix) AppendF32(out, v);
        for (float v : fixture.min) AppendF32(out, v);
        for (float v : fixture.max) AppendF32(out, v);
    }
    return out;
}

std::vector<std::uint8_t> WriteFragmentGroups(const std::vector<std::vector<SStageFragmentDefinition>>& groups) {
    using F = SStageFragmentLayout;
    std::vector<std::uint8_t> out;
    // No groups means no bytes at all, not a count of 0.
    if (groups.empty()) return out;
    AppendU32(out, static_cast<std::uint32_t>(groups.size()));
    // Runs ahead of the writing: it tracks where each group will start once the offset table is
    // complete. For groups of 1, 0 and 2 definitions the offsets are 16, 0 and 20 + kBytes.
    std::size_t at = 4 + 4 * groups.size();
    for (const auto& group : groups) {
        AppendU32(out, group.empty() ? 0u : static_cast<std::uint32_t>(at));
        if (!group.empty()) at += 4 + group.size() * F::kBytes;
    }
    for (const auto& group : groups) {
        // Must skip just the groups that got offset 0 above, since no space was reserved for them.
        if (group.empty()) continue;
        AppendU32(out, static_cast<std::uint32_t>(group.size()));
        for (const SStageFragmentDefinition& def : group) {
            const std::size_t start = out.size();
            for (float v : def.matrix) AppendF32(out, v);
            for (float v : def.pivot) AppendF32(out, v);
            AppendF32(out, 1.0f);
            for (float v : def.centre) AppendF32(out, v);
            AppendF32(out, 1.0f);
            AppendU16(out, def.model);
            PadTo(out, start + F::kValues);
            for (std::uint32_t v : def.values) AppendU32(out, v);
            // Brings every definition to the full kBytes that the offset pass counted; without it
            // the later groups would not be where their offsets point.
            PadTo(out, start + F::kBytes);
        }
    }
    return out;
}

}  // namespace

// Builds header, index and records once and then joins them in one of two ways, so both forms hold
// the same index and record bytes.
std::vector<std::uint8_t> WriteMapObjectMotionTable(const SMapObjectMotionTable& table) {
    using Table = SMapObjectMotionTableLayout;
    using Record = SMapObjectMotionRecordLayout;
    std::vector<std::uint8_t> header;
    AppendU16(header, static_cast<std::uint16_t>(table.modelRecords.size()));
    AppendU16(header, static_cast<std::uint16_t>(table.records.size()));
    std::vector<std::uint8_t> index;
    // A model without a record keeps its -1, stored as FF FF FF FF.
    for (std::int32_t record : table.modelRecords) AppendU32(index, static_cast<std::uint32_t>(record));
    std::vector<std::uint8_t> records;
    for (const SMapObjectMotionRecord& record : table.records) {
        const std::size_t start = records.size();
        PadTo(records, start + Record::kPingPong);
        records.push_back(record.pingPong ? 1 : 0);
        PadTo(records, start + Record::kDuration);
        AppendF32(records, record.duration);
        AppendF32(records, record.pause);
        PadTo(records, start + Record::kVelocity);
        // The three vectors and the three floats after them lie back to back, 48 bytes from
        // kVelocity. Nothing pads the end, so the next record starts right after swingYaw.
        for (const auto* values : {&record.velocity, &record.spin, &record.acceleration})
            for (float v : *values) AppendF32(records, v);
        AppendF32(records, record.pivotHeight);
        AppendF32(records, record.swingAmplitude);
        AppendF32(records, record.swingYaw);
    }
    if (!table.plain) return WriteSectionFile({header, index, records});
    // The plain form has no section table: the index must start at the fixed offset
    // kPlainIndexTable, and the records follow at that offset plus 4 bytes per model id.
    PadTo(header, Table::kPlainIndexTable);
    header.insert(header.end(), index.begin(), index.end());
    header.insert(header.end(), records.begin(), records.end());
    return header;
}

// Fills the entries by their fixed numbers. Those that get no data stay empty but keep their
// place.
std::vector<std::vector<std::uint8_t>> StageObjectListsEntries(const SStageObjectListsFile& file) {
    using K = SStageKeyedListLayout;
    std::vector<std::vector<std::uint8_t>> entries(SStageObjectListsLayout::kMaxEntries);
    entries[SStageObjectListsLayout::kMapObjectEntry] = file.mapObjectBlock;

    // This reference, like those further down, points into entries, so entries must not change
    // size until the last of them has been used.
    std::vector<std::uint8_t>& nodes = entries[SStageObjectListsLayout::kNodeEntry];
    for (const SStageListNode& node : file.nodes) {
        const std::size_t start = nodes.size();
        AppendU16(nodes, node.modelGroup);
        nodes.push_back(node.typeIndex);
        nodes.push_back(node.materialClass);
        nodes.push_back(node.nodeClass);
        nodes.push_back(node.effectSet);
        nodes.push_back(node.kind);
        // The bytes follow the record's order, not that of the structure's members. Zeros fill the
        // gap between kind and breakType.
        PadTo(nodes, start + SStageNodeLayout::kBreakType);
        nodes.push_back(node.breakType);
        nodes.push_back(node.fragmentKind);
        AppendU16(nodes, node.savedValue);
        PadTo(nodes, start + SStageNodeLayout::kFlags);
        // flags, flags25 and gimmick run on without a gap, so kFlags also fixes the places of the
        // other two.
        nodes.push_back(node.flags);
        nodes.push_back(node.flags25);
        nodes.push_back(node.gimmick);
        PadTo(nodes, start + SStageNodeLayout::kBytes);
    }

    std::vector<std::uint8_t> groupCount;
    // The number of groups is a section of its own; the group records in the next section carry no
    // count.
    AppendU32(groupCount, static_cast<std::uint32_t>(file.groups.size()));
    std::vector<std::uint8_t> groups;
    for (const SStageListGroup& group : file.groups) {
        const std::size_t start = groups.size();
        AppendU32(groups, static_cast<std::uint32_t>(group.firstMesh));
        AppendU32(groups, group.partCount);
        PadTo(groups, start + SStageGroupLayout::kBoxCentre);
        for (float v : group.centre) AppendF32(groups, v);
        // The centre is closed with 1 and the half extents with 0, which makes them a point and a
        // direction in homogeneous coordinates.
        AppendF32(groups, 1.0f);
        for (float v : group.halfExtents) AppendF32(groups, v);
        AppendF32(groups, 0.0f);
    }
    std::vector<std::uint8_t> meshes;
    for (const SStageListMesh& mesh : file.meshes) {
        const std::size_t start = meshes.size();
        AppendU16(meshes, mesh.shapeId);
        meshes.push_back(mesh.role);
        PadTo(meshes, start + SStageMeshLayout::kMaterialClass);
        meshes.push_back(mesh.materialClass);
        meshes.push_back(mesh.lodRecord);
        PadTo(meshes, start + SStageMeshLayout::kBreakType);
        meshes.push_back(mesh.breakType);
        meshes.push_back(mesh.flags);
        AppendU16(meshes, mesh.savedValue);
        PadTo(meshes, start + SStageMeshLayout::kValue20);
        AppendU16(meshes, mesh.value20);
        // The same value goes into two neighbouring bytes. It is the parent's part index + 1, so a
        // child of part 0 carries 1.
        meshes.push_back(mesh.parent);
        meshes.push_back(mesh.parent);
        PadTo(meshes, start + SStageMeshLayout::kMatrix);
        for (float v : mesh.matrix) AppendF32(meshes, v);
        PadTo(meshes, start + SStageMeshLayout::kAnchorCount);
        meshes.push_back(mesh.anchorCount);
        PadTo(meshes, start + SStageMeshLayout::kBytes);
    }
    // These records follow the full meshes, so with 2 meshes and 3 ids the ids become records 2, 3
    // and 4. Apart from the shape id they are all zeros, the matrix included.
    for (std::uint16_t shape : file.meshShapeIds) {
        const std::size_t start = meshes.size();
        AppendU16(meshes, shape);
        PadTo(meshes, start + SStageMeshLayout::kBytes);
    }
    // The empty fourth section holds index 3, so that the fragment groups come out as entry 4.
    entries[SStageObjectListsLayout::kMeshTablesEntry] =
        WriteSectionFile({groupCount, groups, meshes, {}, WriteFragmentGroups(file.fragmentGroups)});

    // Two sets add a level of nesting: the entry is then a file of two model sets instead of one
    // set itself. modelEntriesB is used only in that case.
    entries[SStageObjectListsLayout::kModelEntriesEntry] =
        file.twoSets
            ? WriteSectionFile({WriteModelSet(file.modelEntriesA), WriteModelSet(file.modelEntriesB)})
            : WriteModelSet(file.modelEntriesA);
    entries[SStageObjectListsLayout::kShapeLibraryEntry] = file.shapeLibrary;
    entries[SStageObjectListsLayout::kNodeMotionEntry] = file.nodeMotion;
    // A non-empty enable list replaces the raw nodeMotion bytes copied above, hence the clear
    // before the count is written.
    if (!file.nodeMotionEnabled.empty()) {
        std::vector<std::uint8_t>& motion = entries[SStageObjectListsLayout::kNodeMotionEntry];
        motion.clear();
        AppendU32(motion, static_cast<std::uint32_t>(file.nodeMotionEnabled.size()));
        for (bool enabled : file.nodeMotionEnabled) {
            // Pads from the current end, so each record is kEnableByte zeros followed by the
            // enable byte, kEnableByte + 1 bytes in all.
            PadTo(motion, motion.size() + SStageNodeMotionLayout::kEnableByte);
            motion.push_back(enabled ? 1 : 0);
        }
    }

    std::vector<std::vector<std::uint8_t>> fixtureLists;
    for (const auto& list : file.fixtures) fixtureLists.push_back(WriteFixtureList(list));
    entries[SStageObjectListsLayout::kFixtureEntry] = WriteSectionFile(fixtureLists);

    std::vector<std::uint8_t>& list7 = entries[SStageObjectListsLayout::kList7Entry];
    // The count covers both sources and has to be written before any entry.
    AppendU32(list7, static_cast<std::uint32_t>(file.list7Keys.size() + file.list7.size()));
    std::vector<SStageList7Entry> list7Entries;
    // Bare keys become entries with the default kind 0, flags 0 and second 0xFFFF. They come
    // first, so the index of a list7 entry is shifted by the number of keys.
    for (std::uint16_t key : file.list7Keys) list7Entries.push_back({key});
    list7Entries.insert(list7Entries.end(), file.list7.begin(), file.list7.end());
    for (const SStageList7Entry& entry : list7Entries) {
        const std::size_t start = list7.size();
        list7.push_back(entry.kind);
        PadTo(list7, start + K::kList7Flags);
        list7.push_back(entry.flags);
        PadTo(list7, start + K::kList7Key);
        AppendU16(list7, entry.key);
        AppendU16(list7, entry.second);
        PadTo(list7, start + K::kList7Bytes);
    }
    std::vector<std::uint8_t>& list8 = entries[SStageObjectListsLayout::kList8Entry];
    AppendU32(list8, static_cast<std::uint32_t>(file.list8.size()));
    for (const auto& entry : file.list8)
        for (std::uint16_t v : entry) AppendU16(list8, v);
    std::vector<std::uint8_t>& list9 = entries[SStageObjectListsLayout::kList9Entry];
    AppendU32(list9, static_cast<std::uint32_t>(file.list9.size()));
    for (const auto& entry : file.list9)
        for (std::uint16_t v : entry) AppendU16(list9, v);
    // A count of 0 makes this a readable empty list, whereas an untouched entry would have no
    // bytes.
    AppendU32(entries[SStageObjectListsLayout::kList10Entry], 0);
    std::vector<std::uint8_t>& list11 = entries[SStageObjectListsLayout::kList11Entry];
    AppendU32(list11, static_cast<std::uint32_t>(file.list11.size()));
    for (const auto& pair : file.list11)
        for (std::uint16_t v : pair) AppendU16(list11, v);

    // Cuts or extends the table to the wanted length: 8 keeps entries 0 to 7 and drops the rest,
    // whatever they hold. It comes last because resizing may invalidate the references taken
    // above.
    entries.resize(file.entryCount);
    return entries;
}

std::vector<std::uint8_t> WriteStageObjectLists(const SStageObjectListsFile& file) {
    return WriteSectionFile(StageObjectListsEntries(file));
}

// Writes the node indices and the placement records as parallel sections, so item i of one belongs
// to item i of the other. The header's first count includes the reserved run-time slots.
std::vector<std::uint8_t> WriteMapObjectBlock(const SMapObjectBlock& block) {
    using P = SMapObjectPlacementLayout;
    std::vector<std::uint8_t> header;
    AppendU16(header, static_cast<std::uint16_t>(block.placements.size()));
    AppendU16(header, block.reservedRuntimeCount);
    std::vector<std::uint8_t> nodes;
    std::vector<std::uint8_t> placements;
    for (const SMapObjectPlacement& placement : block.placements) {
        AppendU16(nodes, placement.node);
        const std::size_t start = placements.size();
        for (float v : placement.position) AppendF32(placements, v);
        for (float v : placement.rotation) AppendF32(placements, v);
        // Position and rotation take 28 bytes, so word28 lies at byte 28, word30 at 30, linkKey at
        // 32 and linkedObject at 34.
        AppendU16(placements, placement.word28);
        AppendU16(placements, placement.word30);
        AppendU16(placements, placement.linkKey);
        AppendU16(placements, placement.linkedObject);
        PadTo(placements, start + P::kBytes);
    }
    std::vector<std::vector<std::uint8_t>> parts = {header, nodes, placements};
    // A count below 3 drops parts from the end, the placements first; a higher one adds empty
    // sections.
    parts.resize(block.subSections);
    return WriteSectionFile(parts);
}

}  // namespace content
