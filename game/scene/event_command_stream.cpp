/*
 * Parses sections of event commands and walks their records, one of six passes at a time. The
 * reader checks the header and gives views into the section; the stream keeps a cursor, a record
 * index and the frame of the next due records. Step reads one record, finds its row in the code
 * table and calls the handler if the row lists the pass. Play runs the due records and puts the
 * position back, then Advance walks the same records and keeps the new one. Time markers set
 * nextFrame, which tells both where to stop.
 */
#include "game/scene/event_command_stream.h"

#include <cstring>

#include "app/pad_state.h"
#include "game/scene/character_commands.h"
#include "game/scene/event_scene.h"
#include "game/scene/event_stream_format.h"
#include "game/scene/light_commands.h"
#include "game/scene/screen_commands.h"
#include "game/scene/sound_commands.h"
#include "math/byte_reader.h"

namespace {

using Layout = SEventStreamLayout;

// One bit for each pass, so that a table row can list several: P | K is 2 + 8 = 10. Step and
// PassHandles test 1 << pass against it.
enum : std::uint8_t {
    S = 1 << kEventPassSetup,
    P = 1 << kEventPassPlay,
    A = 1 << kEventPassAdvance,
    K = 1 << kEventPassSkip,
    Q = 1 << kEventPassPostSkip,
    I = 1 << kEventPassImmediate,
};

int RunAtTime(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t frame = 0;
    std::int32_t unused = 0;
    // Both operands must be present, though only the first is used; nextFrame changes only when
    // both reads succeed.
    if (stream.ReadInt(&frame, command, index) == 0 || stream.ReadInt(&unused, command, index) == 0) return 0;
    stream.nextFrame = frame;
    return 1;
}

int RunEndScene(CEventCommandStream& stream, const SEventCommand& command) {
    // By now nextFrame holds the last marker passed: markers 0, 120 and 300 before this record
    // make endFrame 300 in the setup pass.
    if (stream.scene != nullptr) stream.scene->endFrame = stream.nextFrame;
    // Setup goes on to the records after this one. In the other passes that run it, the 0 stops
    // the walk here, which Advance reports as the stream's end.
    return command.pass == kEventPassSetup ? 1 : 0;
}

int RunReserved(CEventCommandStream&, const SEventCommand&) {
    return 1;
}

// A row with passes 0 and a null handler is a known code that no pass runs. The table has 92 rows:
// 96 codes from 10 to 960, less five, plus the time marker, which must stay at index 0 because
// IndexOfCode falls back to it.
struct SCodeEntry {
    std::uint16_t code;
    std::uint8_t passes;
    EventCommandHandler handler;
    const char* name;
};

constexpr EventCommandHandler kChar = RunCharacterCommand;
constexpr EventCommandHandler kScreen = RunScreenCommand;
constexpr EventCommandHandler kSound = RunSoundCommand;
constexpr EventCommandHandler kLight = RunLightCommand;

// In table order: the time marker, then 10 to 960 in steps of 10 without 230, 260, 280, 390 and 440.
constexpr SCodeEntry kCodes[CEventCommandStream::kCodeCount] = {
    {10040, S | P | A | I, RunAtTime, "AtTime"},
    {10, S | A | K | Q | I, RunEndScene, "EndScene"},
    {20, S, RunReserved, "Reserved20"},
    {30, S, kChar, "SpawnCharacter"},
    {40, P, kChar, "PlayCharacterMotion"},
    {50, P, kChar, "ShowCharacters"},
    {60, S, RunReserved, "Reserved60"},
    {70, P | K, kChar, "SetCharacterForcedParts"},
    {80, A, kScreen, "SpawnSceneEffectNow"},
    {90, A | Q, kScreen, "StopSceneEffect"},
    {100, A, kSound, "PlaySoundAtCharacter"},
    {110, A | Q, kSound, "StopSound"},
    {120, 0, nullptr, "Unused120"},
    {130, S | P, kScreen, "SetCameraMotion"},
    {140, A, kScreen, "Ignored140"},
    {150, A | Q, kSound, "SetBgmSection"},
    {160, A, kChar, "FlagCharacterModel"},
    {170, A | Q | I, kSound, "PlayBgm"},
    {180, A | Q, kSound, "StopBgm"},
    {190, A | Q, kSound, "SetBgmVolume"},
    {200, A, kSound, "PlaySound"},
    {210, A, kSound, "SetListenerMode"},
    {220, P, kScreen, "VibratePads"},
    {240, P | K, kChar, "SetUnitFlag"},
    {250, P | K, kChar, "PlaceUnit"},
    {270, A, kScreen, "SpawnSceneEffect"},
    {290, P | K, kScreen, "SetCameraCutBit"},
    {300, P | K | I, kScreen, "RunStageCommand"},
    {310, P, kChar, "ReleaseCharacters"},
    {320, P, kChar, "HideCharacter"},
    {330, A, kSound, "PlaySoundAtPosition"},
    {340, A, kSound, "RampSoundVolume"},
    {350, 0, nullptr, "Unused350"},
    {360, 0, nullptr, "Unused360"},
    {370, P, kChar, "SetUnitLinkIndex"},
    {380, 0, nullptr, "Unused380"},
    {400, P, kLight, "SetTimedLightValue"},
    {410, 0, nullptr, "Unused410"},
    {420, P | K, kChar, "SetUnitStance"},
    {430, P, kScreen, "SetFadeQuad"},
    {450, S | A | K | I, kScreen, "ArmClosingSkip"},
    {460, A | Q, kChar, "SetCharacterCostumePart"},
    {470, A, kScreen, "Ignored470"},
    {480, A, kScreen, "SetPictureOverlay"},
    {490, P, kChar, "SetCharacterMotionMask"},
    {500, P, kChar, "StartCharacterColorPulse"},
    {510, P, kScreen, "Ignored510"},
    {520, P, kScreen, "SetEffectTime"},
    {530, P, kScreen, "ShowCaptionBanner"},
    {540, A | Q, kSound, "SetAmbientSound"},
    {550, P, kChar, "SetCharacterFade"},
    {560, P, kChar, "SetCharacterModelValue"},
    {570, P | K, kChar, "StartCharacterColorPreset"},
    {580, P | K, kChar, "StopCharacterColorSlots"},
    {590, P | K, kScreen, "StartViewTransform"},
    {600, P | K, kScreen, "EndViewTransform"},
    {610, P | K, kChar, "SetCharacterPartSwitch"},
    {620, P, kChar, "SetCharacterPartFade"},
    {630, P, kChar, "SetCharacterPartFlags"},
    {640, P | K | Q | I, kChar, "SetCharacterPattern"},
    {650, P | K | Q | I, kChar, "SetCharacterTint"},
    {660, P | K, kScreen, "Ignored660"},
    {670, P | K, kChar, "SetCharacterHidden"},
    {680, P | K, kChar, "SetCharacterPartMaskOverride"},
    {690, P | K, kLight, "OffsetScene"},
    {700, P | K, kLight, "RotateScene"},
    {710, P | K, kLight, "SetLightFields710"},
    {720, P | K, kLight, "SetLightFields720"},
    {730, P | K, kLight, "SetLightFields730"},
    {740, P | K, kLight, "SetLightFields740"},
    {750, P | K, kLight, "SetLightFields750"},
    {760, P | K, kLight, "SetLightFields760"},
    {770, P | K, kLight, "SetLightFields770"},
    {780, P | K, kLight, "SetLightFields780"},
    {790, P | K, kLight, "SetLightFields790"},
    {800, P | K, kLight, "SetLightFields800"},
    {810, P | K, kLight, "SetLightFields810"},
    {820, P | K, kLight, "SetLightFields820"},
    {830, P | K, kLight, "SetLightFields830"},
    {840, P | K, kLight, "SetLightFields840"},
    {850, P | K, kLight, "SetLightFields850"},
    {860, P | K, kLight, "SetLightFields860"},
    {870, P | K, kLight, "SetLightFields870"},
    {880, P | K, kLight, "SetLightFields880"},
    {890, P | K, kLight, "SetLightFields890"},
    {900, P | K, kLight, "SetLightFields900"},
    {910, P | K, kLight, "SetLightFields910"},
    {920, P | K, kLight, "SetLightFields920"},
    {930, P | K, kLight, "SetLightFields930"},
    {940, P | K, kLight, "SetLightFields940"},
    {950, P | K, kLight, "SetLightFields950"},
    {960, P | K, kLight, "SetLightFields960"},
};

}  // namespace

void CEventStreamReader::Reset() {
    *this = CEventStreamReader{};
}

int CEventStreamReader::Parse() {
    const std::uint8_t* section = image;
    const std::uint32_t size = imageSize;
    const std::uint8_t* held = buffer;
    // The three inputs are held in locals, because Reset clears them too; a failed check then
    // returns with everything cleared, and only success puts them back.
    Reset();
    if (section == nullptr || size < Layout::kData) return 0;
    if (zuno::LoadU16(section + Layout::kMagicField) != Layout::kMagic ||
        zuno::LoadU16(section + Layout::kVersionField) != Layout::kVersion)
        return 0;
    const std::uint32_t area = Layout::kData + zuno::LoadU16(section + Layout::kCommandArea);
    const std::uint32_t aux = Layout::kData + zuno::LoadU16(section + Layout::kAuxTable);
    // An area equal to size passes as an empty one. The auxiliary table needs 4 bytes for its
    // count, and testing aux > size first keeps size - aux from wrapping.
    if (area > size || aux > size || size - aux < 4) return 0;
    const std::uint32_t auxEntriesCount = zuno::LoadU32(section + aux);
    // The product is taken in 64 bits, since a large count could wrap in 32 and pass the test.
    if (static_cast<std::uint64_t>(auxEntriesCount) * Layout::kAuxEntryBytes > size - aux - 4) return 0;
    buffer = held;
    image = section;
    imageSize = size;
    data = section + Layout::kData;
    commands = section + area;
    auxCount = section + aux;
    auxEntries = auxCount + 4;
    auxEnd = auxEntries + auxEntriesCount * Layout::kAuxEntryBytes;
    end = section + size;
    // The count is taken as written and not checked against the area; Step tests each record
    // against end.
    commandCount = zuno::LoadU16(section + Layout::kCommandCount);
    return 1;
}

std::uint16_t CEventCommandStream::CodeAt(std::int32_t index) {
    return index >= 0 && index < kCodeCount ? kCodes[index].code : 0;
}

std::int32_t CEventCommandStream::IndexOfCode(std::uint16_t code) {
    for (std::int32_t i = 0; i < kCodeCount; ++i)
        if (kCodes[i].code == code) return i;
    return 0;
}

int CEventCommandStream::PassHandles(EEventPass pass, std::int32_t index) {
    if (index < 0 || index >= kCodeCount) return 0;
    return (kCodes[index].passes & (1u << pass)) != 0 ? 1 : 0;
}

// scene is the one field left as it was; Bind sets it anew.
void CEventCommandStream::Reset() {
    cursor = nullptr;
    commandIndex = 0;
    commandCount = 0;
    latestFrame = 0;
    nextFrame = 0;
    reader = nullptr;
    lightSet = nullptr;
}

// Expects a stream just Reset, as the record index and frames are not touched here. The reader
// must be parsed beforehand, since its command pointer and count are copied now.
void CEventCommandStream::Bind(CEventStreamReader* streamReader, CEventScene* owner, std::uint8_t* lights) {
    reader = streamReader;
    scene = owner;
    lightSet = lights;
    cursor = streamReader != nullptr ? streamReader->commands : nullptr;
    commandCount = streamReader != nullptr && streamReader->commands != nullptr ? streamReader->commandCount : 0;
}

int CEventCommandStream::ReadOperand(void* out, const SEventCommand& command, std::int32_t& index) {
    // index moves on only after a good read, so a handler reads its operands in order by passing
    // the same variable along.
    if (index >= command.operandCount) return 0;
    const std::uint8_t* operand = command.header + Layout::kRecordHeader + index * Layout::kOperandBytes;
    cursor = operand + Layout::kOperandBytes;
    const std::uint16_t kind = zuno::LoadU16(operand + Layout::kOperandKind);
    if (kind == Layout::kKindShort) {
        // Only the low half is written: the destination's upper half keeps its preset.
        const std::uint16_t value = zuno::LoadU16(operand + Layout::kOperandValue);
        // With preset -1, a short 5 gives 0xFFFF0005; with preset 0 it gives 5. A short is not
        // sign-extended: 0xFFFF over 0 reads as 65535.
        std::uint32_t word = 0;
        std::memcpy(&word, out, sizeof(word));
        word = (word & 0xFFFF0000u) | value;
        std::memcpy(out, &word, sizeof(word));
    } else if (kind == Layout::kKindInt || kind == Layout::kKindFloat) {
        const std::uint32_t value = zuno::LoadU32(operand + Layout::kOperandValue);
        std::memcpy(out, &value, sizeof(value));
    } else {
        return 0;
    }
    ++index;
    return 1;
}

int CEventCommandStream::ReadInt(std::int32_t* out, const SEventCommand& command, std::int32_t& index,
                                 std::int32_t preset) {
    *out = preset;
    return ReadOperand(out, command, index);
}

int CEventCommandStream::ReadFloat(float* out, const SEventCommand& command, std::int32_t& index) {
    *out = 0.0f;
    return ReadOperand(out, command, index);
}

int CEventCommandStream::Step(EEventPass pass) {
    const std::uint8_t* end = reader != nullptr ? reader->end : nullptr;
    // No whole record header is left, or the stream has no section. Setting the index to the count
    // makes the walking loops stop at their next test.
    if (cursor == nullptr || end == nullptr || end - cursor < static_cast<std::ptrdiff_t>(Layout::kRecordHeader)) {
        cursor = end;
        commandIndex = commandCount;
        return 0;
    }
    SEventCommand command;
    command.header = cursor;
    command.operandCount = cursor[Layout::kRecordOperandCount];
    command.code = zuno::LoadU16(cursor + Layout::kRecordCode);
    command.pass = pass;
    const std::ptrdiff_t recordBytes = Layout::kRecordHeader + command.operandCount * Layout::kOperandBytes;
    if (end - cursor < recordBytes) {
        // The record's operands would run past the section: the stream ends here.
        cursor = end;
        commandIndex = commandCount;
        return 0;
    }
    const std::uint8_t* recordEnd = cursor + recordBytes;
    cursor += Layout::kRecordHeader;
    ++commandIndex;
    command.codeIndex = IndexOfCode(command.code);
    const SCodeEntry& entry = kCodes[command.codeIndex];
    command.name = entry.name;
    int result = 1;
    if ((entry.passes & (1u << pass)) != 0 && entry.handler != nullptr) result = entry.handler(*this, command);
    // Whatever the handler read, the next record begins after this one's operands.
    cursor = recordEnd;
    return result;
}

// Walks the whole stream once before play, with the time markers running but no waiting between
// them, then rewinds. A failed walk stays where it stopped; the scene's PrepareStreams rewinds in
// both cases.
int CEventCommandStream::RunSetupPass() {
    const std::uint8_t* start = cursor;
    bool ran = true;
    while (commandIndex < commandCount) {
        if (Step(kEventPassSetup) == 0) {
            ran = false;
            break;
        }
    }
    if (ran) {
        commandIndex = 0;
        cursor = start;
        latestFrame = 0;
        nextFrame = 0;
    }
    if (scene != nullptr) scene->segmentIndex = 0;
    return ran ? 1 : 0;
}

// Runs the play commands that are due and rewinds, so that Advance meets the same records. With
// markers 10 and 20 and frame 10, the walk runs the records after marker 10, stops on reading
// marker 20 and returns to where it began. A second call without Advance in between runs them
// again.
int CEventCommandStream::Play(std::int32_t frame) {
    if (frame > latestFrame) latestFrame = frame;
    if (nextFrame > latestFrame) return 1;
    const std::uint8_t* savedCursor = cursor;
    const std::uint16_t savedIndex = commandIndex;
    const std::int32_t savedNext = nextFrame;
    while (commandIndex < commandCount) {
        if (Step(kEventPassPlay) == 0) return 0;
        if (nextFrame > latestFrame) break;
    }
    cursor = savedCursor;
    commandIndex = savedIndex;
    nextFrame = savedNext;
    return 1;
}

// Relies on Play having set latestFrame in the same frame. 0 means that the records ran out or a
// command returned 0, as EndScene does here.
int CEventCommandStream::Advance() {
    while (nextFrame <= latestFrame) {
        if (commandIndex >= commandCount) return 0;
        if (Step(kEventPassAdvance) == 0) return 0;
    }
    return 1;
}

// Runs what the rest of the stream wants done on a skip, then rewinds so that PostSkip can walk
// the same records. Time markers run in neither pass, so nothing waits and EndScene sets endFrame
// to the nextFrame the skip began with.
int CEventCommandStream::Skip() {
    const std::uint8_t* savedCursor = cursor;
    const std::uint16_t savedIndex = commandIndex;
    const std::int32_t savedNext = nextFrame;
    while (commandIndex < commandCount)
        if (Step(kEventPassSkip) == 0) break;
    cursor = savedCursor;
    commandIndex = savedIndex;
    nextFrame = savedNext;
    return 0;
}

// Unlike Skip, leaves the position where it stopped, at EndScene or past the last record.
int CEventCommandStream::PostSkip() {
    while (commandIndex < commandCount)
        if (Step(kEventPassPostSkip) == 0) break;
    return 0;
}

int CEventCommandStream::RunImmediatePass() {
    while (commandIndex < commandCount)
        if (Step(kEventPassImmediate) == 0) return 0;
    return 1;
}

void CEventCommandStream::Release() {
    for (int player = 0; player < 2; ++player)
        for (int motor = 0; motor < 2; ++motor) CancelPadVibration(player, motor);
    Reset();
}
