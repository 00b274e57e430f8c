#include "tools/content/mission_file_writer.h"

#include <algorithm>

namespace content {

namespace {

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

void AppendEntry(std::vector<std::uint8_t>& bytes, const SEventEntryContent& entry) {
    AppendU16(bytes, entry.type);
    for (const std::uint16_t param : entry.params) AppendU16(bytes, param);
}

}  // namespace

std::vector<std::uint8_t> WriteMissionTextBlock(std::span<const std::string> texts) {
    using Layout = SMissionTextBlockLayout;
    const auto count = static_cast<std::uint32_t>(texts.size());
    std::vector<std::uint8_t> block(Layout::kEntries + count * Layout::kEntryBytes, 0);
    PutU32(block, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PutU32(block, Layout::kEntries + i * Layout::kEntryBytes, static_cast<std::uint32_t>(block.size()));
        block.insert(block.end(), texts[i].begin(), texts[i].end());
        block.push_back(0);
    }
    return block;
}

std::vector<std::uint8_t> WriteMissionVoiceTable(std::span<const std::int16_t> voiceIds) {
    using Layout = SMissionVoiceTableLayout;
    const auto count = static_cast<std::uint32_t>(voiceIds.size());
    std::vector<std::uint8_t> table(Layout::kEntries + count * Layout::kEntryBytes, 0);
    PutU32(table, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto id = static_cast<std::uint16_t>(voiceIds[i]);
        table[Layout::kEntries + i * Layout::kEntryBytes] = static_cast<std::uint8_t>(id);
        table[Layout::kEntries + i * Layout::kEntryBytes + 1] = static_cast<std::uint8_t>(id >> 8);
    }
    return table;
}

std::vector<std::uint8_t> WriteEventGroupBlock(std::span<const SMissionEventContent> events) {
    using Layout = SEventGroupBlockLayout;
    const auto count = static_cast<std::uint32_t>(events.size());
    std::vector<std::uint8_t> block(Layout::kOffsets + count * 4, 0);
    PutU32(block, Layout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SMissionEventContent& event = events[i];
        PutU32(block, Layout::kOffsets + i * 4, static_cast<std::uint32_t>(block.size()));
        AppendU32(block, event.parent);
        AppendU32(block, event.blockLength);
        block.push_back(event.kind);
        block.push_back(event.flags);
        block.push_back(static_cast<std::uint8_t>(event.conditions.size()));
        block.push_back(static_cast<std::uint8_t>(event.actions.size()));
        for (const SEventEntryContent& entry : event.conditions) AppendEntry(block, entry);
        for (const SEventEntryContent& entry : event.actions) AppendEntry(block, entry);
    }
    return block;
}

std::vector<std::uint8_t> WriteMissionSetupSection(std::uint32_t placementCount) {
    std::vector<std::uint8_t> section(4, 0);
    PutU32(section, SMissionSetupSectionLayout::kPlacementCount, placementCount);
    return section;
}

std::vector<std::uint8_t> WriteMissionFileSections(const MissionSections& sections, std::uint32_t firstWord) {
    using Layout = SMissionFileLayout;
    const auto count = std::max(static_cast<std::uint32_t>(sections.size()), Layout::kSectionCount);
    std::vector<std::uint8_t> file(Layout::kSectionTable + count * Layout::kSectionDescriptorBytes, 0);
    PutU32(file, 0, firstWord);
    for (std::uint32_t k = 0; k < sections.size(); ++k) {
        file.resize((file.size() + 3) / 4 * 4, 0);
        const std::uint32_t descriptor = Layout::kSectionTable + k * Layout::kSectionDescriptorBytes;
        PutU32(file, descriptor, static_cast<std::uint32_t>(file.size()));
        PutU32(file, descriptor + 4, static_cast<std::uint32_t>(sections[k].size()));
        file.insert(file.end(), sections[k].begin(), sections[k].end());
    }
    return file;
}

std::vector<std::uint8_t> WriteMissionFile(const SMissionFileContent& mission) {
    using Layout = SMissionFileLayout;
    MissionSections sections(Layout::kSectionCount);
    sections[Layout::kSectionSetup] = WriteMissionSetupSection(mission.placementCount);
    sections[Layout::kSectionMessages] = WriteMissionTextBlock(mission.messages);
    sections[Layout::kSectionSpeech] = WriteMissionTextBlock(mission.speech);
    sections[Layout::kSectionVoices] = WriteMissionVoiceTable(mission.voiceIds);
    if (mission.withEvents) sections[Layout::kSectionEvents] = WriteEventGroupBlock(mission.events);
    return WriteMissionFileSections(sections, 0);
}

}  // namespace content
