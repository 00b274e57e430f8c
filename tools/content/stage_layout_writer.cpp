/*
 * Serialises a stage layout into an image whose size is worked out beforehand, and supplies a
 * small sample layout. WriteStageLayout passes a running offset through PutSection, which writes a
 * section's count and records and returns where the next section starts. The small lambdas add the
 * fields peculiar to each section behind the shared key pair. Nothing grows the image during
 * writing, so the size sum and the sequence of writes must cover the same sections.
 */
#include "tools/content/stage_layout_writer.h"

namespace content {

namespace {

using Format = SStageLayoutFormat;

// Writes through a bare pointer with no bounds check; the caller's size sum has to leave room.
void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An empty section still takes its count word.
std::size_t SectionBytes(std::uint32_t section, std::size_t count) {
    return Format::kCountBytes + count * Format::kRecordBytes[section];
}

// Writes one section at `start` of the image sized up front and returns where the next one starts.
template <class Item, class Put>
std::size_t PutSection(std::vector<std::uint8_t>& out, std::size_t start, std::uint32_t section,
                       const std::vector<Item>& items, Put put) {
    // The record size comes from the section number, not from Item, so the two must belong
    // together in each call.
    const std::uint32_t bytes = Format::kRecordBytes[section];
    PutU32(out.data() + start, static_cast<std::uint32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint8_t* record = out.data() + start + Format::kCountBytes + i * bytes;
        // Each record begins its life here with the key pair, whatever the section; put then adds
        // the rest, and bytes neither touches stay zero.
        PutU16(record + Format::kKey, items[i].key);
        PutU16(record + Format::kSubKey, items[i].subKey);
        put(record, items[i]);
    }
    return start + SectionBytes(section, items.size());
}

}  // namespace

std::vector<std::uint8_t> WriteStageLayout(const SStageLayoutContent& layout) {
    using Points = SStageLayoutPointFormat;
    // Without points even their count is left out, so the image then ends after the links.
    const std::size_t pointBytes =
        layout.points.empty() ? 0 : Format::kCountBytes + layout.points.size() * Points::kRecordBytes;
    // Must add up exactly what is written below. A new section needs a term here as well as its
    // PutSection call.
    std::vector<std::uint8_t> out(Format::kSections +
                                      SectionBytes(Format::kOfficers, layout.officers.size()) +
                                      SectionBytes(Format::kGates, layout.gates.size()) +
                                      SectionBytes(Format::kObjects, layout.objects.size()) +
                                      SectionBytes(Format::kAreas, layout.areas.size()) +
                                      SectionBytes(Format::kTeamObjects, layout.teamObjects.size()) +
                                      SectionBytes(Format::kLinks, layout.links.size()) + pointBytes,
                                  0);
    // The bytes before the first section are left zero.
    std::size_t at = Format::kSections;
    // Each section begins where the previous one ended, so the order of these calls is the order
    // in the image.
    at = PutSection(out, at, Format::kOfficers, layout.officers,
                    [](std::uint8_t* r, const SStageLayoutOfficerContent& o) {
                        PutU16(r + SStageLayoutOfficerRecord::kValue8, o.value8);
                        PutU16(r + SStageLayoutOfficerRecord::kValue10, o.value10);
                        r[SStageLayoutOfficerRecord::kByte12] = o.byte12;
                    });
    at = PutSection(out, at, Format::kGates, layout.gates,
                    [](std::uint8_t* r, const SStageLayoutGateContent& g) {
                        r[SStageLayoutGateRecord::kKind] = g.kind;
                        r[SStageLayoutGateRecord::kCellX] = g.cellX;
                        r[SStageLayoutGateRecord::kCellZ] = g.cellZ;
                        r[SStageLayoutGateRecord::kDirection] = g.direction;
                    });
    at = PutSection(out, at, Format::kObjects, layout.objects,
                    [](std::uint8_t* r, const SStageLayoutObjectContent& o) {
                        PutU16(r + SStageLayoutObjectRecord::kX, o.x);
                        PutU16(r + SStageLayoutObjectRecord::kZ, o.z);
                        r[SStageLayoutObjectRecord::kType] = o.type;
                    });
    at = PutSection(
        out, at, Format::kAreas, layout.areas, [](std::uint8_t* r, const SStageLayoutAreaContent& a) {
            using R = SStageLayoutAreaRecord;
            PutU16(r + R::kCentreX, a.centreX);
            PutU16(r + R::kCentreZ, a.centreZ);
            r[R::kByte12] = a.byte12;
            // Every cell slot is written, including those beyond the area's own count. A cell x of
            // 3 becomes 0xA503, stored as the bytes 03 A5.
            for (std::uint32_t k = 0; k < R::kCellCount; ++k) {
                // The high bytes are not read: they carry a mark so that only the low bytes can count.
                PutU16(r + R::kCells + k * R::kCellBytes, static_cast<std::uint16_t>(0xA500 | a.cells[k].x));
                PutU16(r + R::kCells + k * R::kCellBytes + 2,
                       static_cast<std::uint16_t>(0xA500 | a.cells[k].z));
            }
        });
    at = PutSection(out, at, Format::kTeamObjects, layout.teamObjects,
                    [](std::uint8_t* r, const SStageLayoutTeamObjectContent& t) {
                        PutU16(r + SStageLayoutTeamObjectRecord::kX, t.x);
                        PutU16(r + SStageLayoutTeamObjectRecord::kZ, t.z);
                        r[SStageLayoutTeamObjectRecord::kByte8] = t.byte8;
                    });
    // A link has nothing beyond its key pair, which PutSection has already written.
    at = PutSection(out, at, Format::kLinks, layout.links,
                    [](std::uint8_t*, const SStageLayoutLinkContent&) {});
    if (!layout.points.empty()) {
        const std::size_t start = at;
        PutU32(out.data() + start, static_cast<std::uint32_t>(layout.points.size()));
        for (std::size_t i = 0; i < layout.points.size(); ++i) {
            std::uint8_t* record = out.data() + start + Format::kCountBytes + i * Points::kRecordBytes;
            // The cast keeps the bit pattern, so negative coordinates are stored in two's
            // complement.
            PutU32(record + Points::kX, static_cast<std::uint32_t>(layout.points[i][0]));
            PutU32(record + Points::kZ, static_cast<std::uint32_t>(layout.points[i][1]));
        }
    }
    return out;
}

// The braces fill fields in the order they are declared: officer {2, 0, 55, 10, 4} has key 2,
// subKey 0, value8 55, value10 10 and byte12 4. Reordering fields of the same type in those
// structs would change the sample without a compile error.
SStageLayoutContent SampleStageLayout() {
    SStageLayoutContent layout;
    layout.officers = {{0, 0, 10, 20, 1}, {1, 0, 30, 40, 2}, {2, 0, 55, 10, 4}, {3, 0, 40, 15, 4}};
    // The gate site on the east side of cell (0, 0), where the stage's gate object stands; it sets the gate's
    // state (kind 0).
    layout.gates = {{0, 0, 0, 0, 0, 0}};
    // Both objects stand in the sample stage's first cells, one facing each way along x.
    layout.objects = {{0, 0, 12, 7, 0}, {0, 1, 27, 18, 2}};
    SStageLayoutAreaContent west{0, 0, 1, 1, 1, {}};
    SStageLayoutAreaContent east{1, 0, 4, 1, 2, {}};
    // Fills the slots row by row, three cells wide, with the east area shifted by three in x: k =
    // 1 gives (1, 0) in the west and (4, 0) in the east.
    for (std::uint8_t k = 0; k < SStageLayoutAreaRecord::kCellCount; ++k) {
        west.cells[k] = {static_cast<std::uint8_t>(k % 3), static_cast<std::uint8_t>(k / 3)};
        east.cells[k] = {static_cast<std::uint8_t>(3 + k % 3), static_cast<std::uint8_t>(k / 3)};
    }
    // The keep: the two navigation cells of the stage's upper row, the owned base's among them.
    SStageLayoutAreaContent keep{2, 0, 1, 1, 2, {}};
    // Two cells are set, matching the 2 in byte12; the other slots stay (0, 0).
    keep.cells[0] = {1, 1};
    keep.cells[1] = {0, 1};
    layout.areas = {west, east, keep};
    // The gate definition beside the owned base (x, z in hundreds; default direction 3).
    layout.teamObjects = {{0, 0, 38, 37, 3}};
    // Key 0 and subKey 1.
    layout.links = {{0, 1}};
    // One point beside each stage object.
    layout.points = {{12, 9}, {27, 20}};
    return layout;
}

}  // namespace content
