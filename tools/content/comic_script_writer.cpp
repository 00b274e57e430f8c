/*
 * Serialises comic scripts and message tables, both with a leading little-endian 32-bit count;
 * commands follow as fixed-size word blocks, texts through a table of offsets.
 */
#include "tools/content/comic_script_writer.h"

namespace content {

namespace {

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<std::uint8_t>(value >> shift);
}

}  // namespace

std::vector<std::uint8_t> WriteComicScript(const std::vector<SComicCommand>& commands) {
    // Sized for all commands up front, as PutU32 writes through a raw pointer and cannot grow the
    // buffer.
    std::vector<std::uint8_t> out(kComicScriptHeadBytes + kComicCommandBytes * commands.size(), 0);
    PutU32(out.data(), static_cast<std::uint32_t>(commands.size()));
    std::uint8_t* at = out.data() + kComicScriptHeadBytes;
    for (const SComicCommand& command : commands) {
        for (std::int32_t word : command.words) {
            PutU32(at, static_cast<std::uint32_t>(word));
            at += 4;
        }
    }
    return out;
}

SComicCommand ComicCommand(std::int32_t type, std::initializer_list<std::int32_t> words) {
    SComicCommand command{};
    command.words[0] = type;
    std::uint32_t at = 1;
    for (std::int32_t word : words) {
        // Words that do not fit after the type are dropped.
        if (at == kComicCommandWords) break;
        command.words[at++] = word;
    }
    return command;
}

std::vector<std::uint8_t> WriteMessageTable(const std::vector<std::string>& texts) {
    const std::size_t head = kMessageTableHeadBytes + kMessageTableEntryBytes * texts.size();
    std::vector<std::uint8_t> out(head, 0);
    PutU32(out.data(), static_cast<std::uint32_t>(texts.size()));
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The offset counts from the start of the file and is taken before the text is appended:
        // "ab" and "c" get head and head + 3, the terminator included.
        PutU32(out.data() + kMessageTableHeadBytes + kMessageTableEntryBytes * k,
               static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), texts[k].begin(), texts[k].end());
        out.push_back(0);
    }
    return out;
}

}  // namespace content
