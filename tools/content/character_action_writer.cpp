#include "tools/content/character_action_writer.h"

namespace content {

namespace {

constexpr std::uint32_t kSharedKind = 116;
constexpr std::uint32_t kSharedHitFile = 268;

}  // namespace

SCharacterActionFileIds CharacterActionFileIds(std::uint32_t kind) {
    return {34 + kind, kind == kSharedKind ? kSharedHitFile : 151 + kind, 273 + kind, 394 + kind, 511 + kind,
            628 + kind};
}

std::uint32_t LinkedHitFileId(std::uint32_t kind) {
    return 268 + kind;
}

std::uint32_t LinkedTimedFileId(std::uint32_t kind) {
    return 389 + kind;
}

std::vector<std::uint8_t> WriteLinkFile(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> file(kDatabaseHeaderBytes, 0);
    for (std::uint16_t value : values) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return file;
}

void AddCharacterActionFiles(ArchiveContent& archives, std::uint32_t kind,
                             const SCharacterActionContent& content) {
    const SCharacterActionFileIds ids = CharacterActionFileIds(kind);
    archives[ids.action] = {content.actions.Image(), false};
    archives[ids.hit] = {content.hits.Image(), false};
    archives[ids.timed] = {content.timed.Image(), false};
    archives[ids.sound] = {content.sounds.Image(), false};
    archives[ids.link] = {WriteLinkFile(content.links), false};
    archives[ids.effect] = {content.effects.Image(), false};
}

void AddSampleCharacterActions(ArchiveContent& archives) {
    SCharacterActionContent shared(2, 1, 1, 1, 0);
    // Action 0 takes the hits of group 5 that attach by flag 0x1000; both actions last 30 frames.
    shared.actions.SetU16(0, 214, 5);
    shared.actions.SetU16(0, 84, 0xFFFF);
    shared.actions.SetU16(1, 84, 0xFFFF);
    shared.actions.SetF32(0, 16, 30.0f);
    shared.actions.SetF32(1, 16, 30.0f);
    shared.hits.SetU16(0, 0, 7);
    shared.hits.SetU16(0, 2, 5);
    shared.hits.SetU32(0, 28, 0x1000);
    shared.hits.SetF32(0, 24, 12.0f);
    shared.timed.SetU16(0, 0, 7);
    // Action 1000's first event: cue 1,200 (never looping) from frame 6 to frame 36.
    shared.sounds.SetU16(0, 0, 1000);
    shared.sounds.SetU16(0, 2, 1200);
    shared.sounds.SetU16(0, 4, 3);
    shared.sounds.SetU16(0, 6, 6);
    shared.sounds.SetU16(0, 8, 36);
    shared.links = {1, 2};
    AddCharacterActionFiles(archives, kSharedKind, shared);
}

}  // namespace content
