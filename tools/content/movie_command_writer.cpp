/*
 * Writes the command count, then one fixed-size record per command in the order given, with every
 * word little-endian.
 */
#include "tools/content/movie_command_writer.h"

#include <cstddef>

namespace content {

namespace {

void PutWord(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> BuildMovieCommandFile(const std::vector<SMovieCommandDesc>& commands) {
    using Command = SMovieCommandLayout;
    // Allocated at its final size, since PutWord writes in place and never grows the file.
    std::vector<std::uint8_t> file(kMovieCommandHeaderBytes + Command::kBytes * commands.size(), 0);
    PutWord(file, 0, static_cast<std::uint32_t>(commands.size()));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::size_t at = kMovieCommandHeaderBytes + Command::kBytes * i;
        // The casts keep the two's complement bits of a negative field: -1 is stored as FF FF FF
        // FF.
        PutWord(file, at + Command::kType, static_cast<std::uint32_t>(commands[i].type));
        PutWord(file, at + Command::kStart, static_cast<std::uint32_t>(commands[i].start));
        PutWord(file, at + Command::kSecond, static_cast<std::uint32_t>(commands[i].second));
        PutWord(file, at + Command::kParameter, static_cast<std::uint32_t>(commands[i].parameter));
    }
    return file;
}

}  // namespace content
