/*
 * Turns event, text, voice and set-up descriptions into the bytes of a mission file. The action
 * and condition helpers fill single entries for a caller's events; the block writers pack events,
 * texts, voice ids and set-up records. WriteMissionFile places these blocks at their section
 * indices, and WriteMissionFileSections lays them out behind the descriptor table. Offsets inside
 * a block count from that block's start, so a block can be placed at a new position unchanged,
 * while the descriptors hold offsets from the file's start.
 */
#include "tools/content/mission_file_writer.h"

#include <algorithm>

namespace content {

namespace {

// Overwrites four bytes in place, low byte first; the vector must already reach at + 4. The
// writers use it to fill tables they have reserved with zeros.
void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    PutU32(bytes, static_cast<std::uint32_t>(bytes.size() - 4), value);
}

void AppendU16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An entry has a fixed size because unused parameters are written as zeros too: with fifteen
// parameters it takes 2 + 30 = 32 bytes.
void AppendEntry(std::vector<std::uint8_t>& bytes, const SEventEntryContent& entry) {
    AppendU16(bytes, entry.type);
    for (const std::uint16_t param : entry.params) AppendU16(bytes, param);
}

}  // namespace

// Parameters past the listed ones stay zero, as in the other helpers here, because the array's
// remaining elements are value-initialised.
SEventEntryContent PostMessageAction(std::uint16_t message, std::uint16_t displayTime) {
    constexpr std::uint16_t kPostGroupMessage = 16;
    constexpr std::uint16_t kNoArea = 255;
    // P1 the text, P2 to P7 officers and party values, P8 and P9 the areas, P10 the display time.
    return {kPostGroupMessage, {message, 0, 0, 0, 0, 0, 0, kNoArea, kNoArea, displayTime}};
}

SEventEntryContent ControlObjectiveAction(std::uint16_t message, std::uint16_t objective,
                                          std::uint16_t operation) {
    constexpr std::uint16_t kControlObjective = 65;
    constexpr std::uint16_t kNoArea = 255;
    // P1 the text, P2 the objective, P3 the operation, P4 to P7 officers and party values, P8 and P9 the
    // areas, P10 the map marks' switch.
    return {kControlObjective, {message, objective, operation, 0, 0, 0, 0, kNoArea, kNoArea, 0}};
}

SEventEntryContent SetOfficerTeamAction(std::uint16_t officer, std::uint16_t team) {
    constexpr std::uint16_t kSetOfficerTeam = 3;
    return {kSetOfficerTeam, {officer, team}};
}

SEventEntryContent OfficerTeamCondition(std::uint16_t officer, std::uint16_t team) {
    constexpr std::uint16_t kOfficerTeam = 13;
    // P3 1: met when the officer is in the team; P4 0: latched once met.
    return {kOfficerTeam, {officer, team, 1, 0}};
}

SEventEntryContent SetOfficerTagAAction(std::uint16_t officer, std::uint16_t tag) {
    constexpr std::uint16_t kSetOfficerTagA = 143;
    return {kSetOfficerTagA, {officer, tag}};
}

SEventEntryContent SetOfficerLevelAction(std::uint16_t officer, std::uint16_t level) {
    constexpr std::uint16_t kSetOfficerLevel = 181;
    // P3 0: the level as given, not added to the weight; P4 1: the gauge leaves it there.
    return {kSetOfficerLevel, {officer, level, 0, 1}};
}

SEventEntryContent MoveOfficerToCellAction(std::uint16_t officer, std::uint16_t cellX, std::uint16_t cellZ,
                                           std::uint16_t heading) {
    constexpr std::uint16_t kMoveOfficerToCell = 22;
    // P5 0: no delay; the flags and the online placement off.
    return {kMoveOfficerToCell, {officer, cellX, cellZ, heading}};
}

SEventEntryContent SendOfficerToAreaAction(std::uint16_t officer, std::uint16_t area) {
    constexpr std::uint16_t kSendOfficerToArea = 81;
    return {kSendOfficerToArea, {officer, area}};
}

SEventEntryContent LinkCellToObjectiveAction(std::uint16_t cellX, std::uint16_t cellZ, std::uint16_t objective) {
    constexpr std::uint16_t kLinkCellToObjective = 89;
    // P4 0: the cell is added, not removed.
    return {kLinkCellToObjective, {cellX, cellZ, objective, 0}};
}

SEventEntryContent LinkCellToObjectiveSlotAction(std::uint16_t cellX, std::uint16_t cellZ, std::uint16_t id) {
    constexpr std::uint16_t kLinkCellToObjectiveSlot = 191;
    return {kLinkCellToObjectiveSlot, {cellX, cellZ, id, 0}};
}

SEventEntryContent SetObjectiveSlotStateAction(std::uint16_t id, std::uint16_t done) {
    constexpr std::uint16_t kSetObjectiveSlotState = 192;
    return {kSetObjectiveSlotState, {id, done}};
}

// The alert switch is the fourth parameter, not the third, so the order of the arguments differs
// from the order in the entry.
SEventEntryContent SetGateStateWithMarkAction(std::uint16_t gate, std::uint16_t open, std::uint16_t alert) {
    constexpr std::uint16_t kSetGateStateWithMark = 108;
    // P3 0: the gate's lock is let go.
    return {kSetGateStateWithMark, {gate, open, 0, alert}};
}

// P2 selects the kind of target and so which later parameters count: a cell goes into P5 and P6
// and leaves P3 zero, while GuideOfficerToOfficerAction puts its target into P3. The 1 in P7 turns
// the guide on.
SEventEntryContent GuideOfficerToCellAction(std::uint16_t officer, std::uint16_t cellX, std::uint16_t cellZ) {
    constexpr std::uint16_t kGuideOfficer = 105;
    constexpr std::uint16_t kToCell = 2;
    return {kGuideOfficer, {officer, kToCell, 0, 0, cellX, cellZ, 1}};
}

SEventEntryContent GuideOfficerToOfficerAction(std::uint16_t officer, std::uint16_t target) {
    constexpr std::uint16_t kGuideOfficer = 105;
    constexpr std::uint16_t kToOfficer = 0;
    return {kGuideOfficer, {officer, kToOfficer, target, 0, 0, 0, 1}};
}

// The entry table is reserved first and the texts are appended behind it, with their offsets
// filled in on the way. For "Hi" and "Go" the first offset is the table's end and the second is 3
// more, the two letters and the zero. An empty text still gets its own offset and a single zero
// byte.
std::vector<std::uint8_t> WriteMissionTextBlock(std::span<const std::string> texts) {
    using Layout = SMissionTextBlockLayout;
    const auto count = static_cast<std::uint32_t>(texts.size());
    std::vector<std::uint8_t> block(Layout::kEntries + count * Layout::kEntryBytes, 0);
    PutU32(block, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The block's size must be read before the text is appended, as that is where the text
        // will start.
        PutU32(block, Layout::kEntries + i * Layout::kEntryBytes, static_cast<std::uint32_t>(block.size()));
        block.insert(block.end(), texts[i].begin(), texts[i].end());
        block.push_back(0);
    }
    return block;
}

// The table has its final size from the start, so the ids are stored at computed positions, and
// entry bytes beyond the two of the id stay zero.
std::vector<std::uint8_t> WriteMissionVoiceTable(std::span<const std::int16_t> voiceIds) {
    using Layout = SMissionVoiceTableLayout;
    const auto count = static_cast<std::uint32_t>(voiceIds.size());
    std::vector<std::uint8_t> table(Layout::kEntries + count * Layout::kEntryBytes, 0);
    PutU32(table, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Going through the unsigned type keeps the two's-complement bits: -2 becomes 0xFFFE and
        // is stored as FE, FF.
        const auto id = static_cast<std::uint16_t>(voiceIds[i]);
        table[Layout::kEntries + i * Layout::kEntryBytes] = static_cast<std::uint8_t>(id);
        table[Layout::kEntries + i * Layout::kEntryBytes + 1] = static_cast<std::uint8_t>(id >> 8);
    }
    return table;
}

// Records vary in length, so the offset table is what locates them. A record is 12 bytes of head
// plus its entries; with 32-byte entries, one condition and two actions give 12 + 96 = 108 bytes.
std::vector<std::uint8_t> WriteEventGroupBlock(std::span<const SMissionEventContent> events) {
    using Layout = SEventGroupBlockLayout;
    const auto count = static_cast<std::uint32_t>(events.size());
    std::vector<std::uint8_t> block(Layout::kOffsets + count * 4, 0);
    PutU32(block, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SMissionEventContent& event = events[i];
        // Taken before the record's first byte is appended, so it is the record's offset from the
        // start of the block.
        PutU32(block, Layout::kOffsets + i * 4, static_cast<std::uint32_t>(block.size()));
        AppendU32(block, event.parent);
        AppendU32(block, event.blockLength);
        block.push_back(event.kind);
        block.push_back(event.flags);
        // Both counts are single bytes, so a list may hold at most 255 entries for its count to
        // match what follows.
        block.push_back(static_cast<std::uint8_t>(event.conditions.size()));
        block.push_back(static_cast<std::uint8_t>(event.actions.size()));
        // Conditions must come before actions: nothing but the two counts above separates the
        // runs.
        for (const SEventEntryContent& entry : event.conditions) AppendEntry(block, entry);
        for (const SEventEntryContent& entry : event.actions) AppendEntry(block, entry);
    }
    return block;
}

namespace {

// Writes through a pointer into a record that already exists, unlike AppendU16, which grows the
// vector.
void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The section of one list: the count, then one record per item written by put after its key pair.
template <class Item, class Put>
std::vector<std::uint8_t> WriteRecordList(const std::vector<Item>& items, Put put) {
    using Layout = SMissionRecordListLayout;
    const auto count = static_cast<std::uint32_t>(items.size());
    // Sized and zeroed in full, so bytes that a record writer leaves alone are zero and the record
    // pointers stay valid, as the section doesn't grow in the loop.
    std::vector<std::uint8_t> section(Layout::kRecords + count * Layout::kRecordBytes, 0);
    PutU32(section, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* record = section.data() + Layout::kRecords + i * Layout::kRecordBytes;
        PutU16(record + Layout::kKey, items[i].key);
        PutU16(record + Layout::kSubKey, items[i].subKey);
        // Runs after the key pair is stored, so put must keep off those four bytes.
        put(record, items[i]);
    }
    return section;
}

}  // namespace

// The order of the push_back calls is the section numbering, 0 for officers to 4 for team objects.
// An empty list still yields a section, with a count of zero and no records, so the later indices
// don't shift.
MissionSections WriteMissionSetupSections(const SMissionSetupContent& setup) {
    MissionSections sections;
    sections.push_back(WriteRecordList(setup.officers, [](std::uint8_t* r, const SMissionOfficerContent& o) {
        using R = SMissionOfficerRecord;
        PutU16(r + R::kCharacter, o.character);
        r[R::kByte6] = o.byte6;
        PutU16(r + R::kSide, o.side);
        // Single bytes sit two apart, each at the low end of a 16-bit slot whose other byte stays
        // zero: bytes[3] lands at kBytes10 + 6.
        for (std::uint32_t k = 0; k < R::kByteCount; ++k) r[R::kBytes10 + 2 * k] = o.bytes[k];
        for (std::uint32_t k = 0; k < R::kIdCount; ++k) PutU16(r + R::kIds + 2 * k, o.ids[k]);
        PutU16(r + R::kValue52, o.value52);
        PutU16(r + R::kValue54, o.value54);
    }));
    sections.push_back(WriteRecordList(setup.gates, [](std::uint8_t* r, const SMissionGateContent& g) {
        r[SMissionGateRecord::kState] = g.state;
        r[SMissionGateRecord::kPresent] = g.present;
    }));
    sections.push_back(WriteRecordList(setup.objects, [](std::uint8_t* r, const SMissionObjectContent& o) {
        r[SMissionObjectRecord::kKind] = o.kind;
        r[SMissionObjectRecord::kParameter] = o.parameter;
    }));
    sections.push_back(WriteRecordList(setup.areas, [](std::uint8_t* r, const SMissionAreaContent& a) {
        using R = SMissionAreaRecord;
        for (std::uint32_t k = 0; k < 3; ++k) PutU16(r + R::kValues4 + 2 * k, a.values4[k]);
        r[R::kOwnerSide] = a.ownerSide;
        for (std::uint32_t k = 0; k < 2; ++k) PutU16(r + R::kValues12 + 2 * k, a.values12[k]);
        for (std::uint32_t k = 0; k < 3; ++k) r[R::kBytes18 + 2 * k] = a.bytes18[k];
        for (std::uint32_t k = 0; k < kMissionKindValues; ++k) r[R::kKinds + 2 * k] = a.kinds[k];
        for (std::uint32_t k = 0; k < R::kTripleCount; ++k) {
            // A triple is two 16-bit values and one byte, five bytes in all; what is left of
            // kTripleBytes stays zero.
            std::uint8_t* triple = r + R::kTriples + k * R::kTripleBytes;
            PutU16(triple, a.triples[k].a);
            PutU16(triple + 2, a.triples[k].b);
            triple[4] = a.triples[k].c;
        }
    }));
    sections.push_back(WriteRecordList(setup.teamObjects, [](std::uint8_t* r, const SMissionTeamObjectContent& t) {
        PutU16(r + SMissionTeamObjectRecord::kSide, t.side);
        for (std::uint32_t k = 0; k < kMissionKindValues; ++k) r[SMissionTeamObjectRecord::kKinds + 2 * k] = t.kinds[k];
    }));
    return sections;
}

// Descriptors come first and are filled in while the sections are appended. A descriptor holds the
// section's offset from the file's start and its unpadded size.
std::vector<std::uint8_t> WriteMissionFileSections(const MissionSections& sections, std::uint32_t firstWord) {
    using Layout = SMissionFileLayout;
    // The table has at least kSectionCount descriptors, so a short list leaves zeroed ones at its
    // end, while a longer list extends the table.
    const auto count = std::max(static_cast<std::uint32_t>(sections.size()), Layout::kSectionCount);
    std::vector<std::uint8_t> file(Layout::kSectionTable + count * Layout::kSectionDescriptorBytes, 0);
    PutU32(file, 0, firstWord);
    for (std::uint32_t k = 0; k < sections.size(); ++k) {
        // Rounds the file up to a multiple of four before the offset is taken: 37 becomes 40, and
        // 40 stays 40. The padding belongs to no section's size.
        file.resize((file.size() + 3) / 4 * 4, 0);
        const std::uint32_t descriptor = Layout::kSectionTable + k * Layout::kSectionDescriptorBytes;
        // An empty section gets a real offset too, the same as that of the section after it, and a
        // size of zero.
        PutU32(file, descriptor, static_cast<std::uint32_t>(file.size()));
        PutU32(file, descriptor + 4, static_cast<std::uint32_t>(sections[k].size()));
        file.insert(file.end(), sections[k].begin(), sections[k].end());
    }
    return file;
}

std::vector<std::uint8_t> WriteMissionFile(const SMissionFileContent& mission) {
    using Layout = SMissionFileLayout;
    MissionSections sections = WriteMissionSetupSections(mission.setup);
    // Grows the five set-up sections to the full list so that the indexed assignments below are in
    // range; those not assigned stay empty.
    sections.resize(Layout::kSectionCount);
    sections[Layout::kSectionMessages] = WriteMissionTextBlock(mission.messages);
    sections[Layout::kSectionSpeech] = WriteMissionTextBlock(mission.speech);
    sections[Layout::kSectionVoices] = WriteMissionVoiceTable(mission.voiceIds);
    // Without events the section has size zero, whereas an empty event list with withEvents set
    // still writes a block holding a count of zero.
    if (mission.withEvents) sections[Layout::kSectionEvents] = WriteEventGroupBlock(mission.events);
    return WriteMissionFileSections(sections, 0);
}

}  // namespace content
