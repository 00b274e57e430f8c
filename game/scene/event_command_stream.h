// An event scene's command streams: the reader of a stream section (event_stream_format.h) and the walker that
// runs its due commands in the scene's six passes.
#pragma once

#include <cstdint>

class CEventScene;

enum EEventPass : std::int32_t {
    kEventPassSetup,
    kEventPassPlay,
    kEventPassAdvance,
    kEventPassSkip,
    kEventPassPostSkip,
    kEventPassImmediate,
    kEventPassCount
};

// The parsed view of one stream section; the section's memory belongs to the scene file.
class CEventStreamReader {
public:
    // Clears every field.
    void Reset();
    // Checks the header at image (imageSize bytes) and sets the views; 1 on success, else 0 with the fields
    // cleared. A command area or auxiliary table outside the section fails.
    int Parse();

    const std::uint8_t* buffer = nullptr;
    const std::uint8_t* image = nullptr;
    std::uint32_t imageSize = 0;
    const std::uint8_t* data = nullptr;
    const std::uint8_t* commands = nullptr;
    const std::uint8_t* auxCount = nullptr;
    const std::uint8_t* auxEntries = nullptr;
    const std::uint8_t* auxEnd = nullptr;
    // One past the section's last byte: no record reaches past it.
    const std::uint8_t* end = nullptr;
    std::uint16_t commandCount = 0;
};

// The command being run: its record header, code, operand count and index in the code table.
struct SEventCommand {
    const std::uint8_t* header = nullptr;
    std::uint16_t code = 0;
    std::uint8_t operandCount = 0;
    std::int32_t codeIndex = 0;
    EEventPass pass = kEventPassSetup;
    const char* name = "";
};

class CEventCommandStream {
public:
    static constexpr std::int32_t kCodeCount = 92;
    static constexpr std::uint16_t kAtTime = 10040;
    static constexpr std::uint16_t kEndScene = 10;

    // The code at a table index (0 outside it) and the index of a code (0, the time marker's, when it has none).
    static std::uint16_t CodeAt(std::int32_t index);
    static std::int32_t IndexOfCode(std::uint16_t code);
    // 1 when the pass has a handler for the table index.
    static int PassHandles(EEventPass pass, std::int32_t index);

    void Reset();
    void Bind(CEventStreamReader* streamReader, CEventScene* owner, std::uint8_t* lights);
    int RunSetupPass();
    int Play(std::int32_t frame);
    int Advance();
    int Skip();
    int PostSkip();
    int RunImmediatePass();
    // Stops pad vibration the scene started, then Reset.
    void Release();

    // Operand `index` of the command into out (kind 1 writes only its low 16 bits); 1 and index moved on, or 0
    // when the record has no more operands or the operand's kind is invalid.
    int ReadOperand(void* out, const SEventCommand& command, std::int32_t& index);
    // ReadOperand into an integer preset to `preset`, and into a float.
    int ReadInt(std::int32_t* out, const SEventCommand& command, std::int32_t& index, std::int32_t preset = 0);
    int ReadFloat(float* out, const SEventCommand& command, std::int32_t& index);

    const std::uint8_t* cursor = nullptr;
    std::uint16_t commandIndex = 0;
    CEventStreamReader* reader = nullptr;
    std::uint16_t commandCount = 0;
    std::int32_t latestFrame = 0;
    std::int32_t nextFrame = 0;
    CEventScene* scene = nullptr;
    std::uint8_t* lightSet = nullptr;

private:
    // Reads the next record and runs the pass's handler for it (or skips it); the cursor then stands at the
    // record's end whatever the handler read. A record reaching past the section ends the stream and fails.
    int Step(EEventPass pass);
};

// A command's handler; 1 on success.
using EventCommandHandler = int (*)(CEventCommandStream& stream, const SEventCommand& command);
