#include "tools/content/movie_command_writer.h"

#include <cstddef>

namespace content {

namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kCommandBytes = 48;

void PutWord(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> BuildMovieCommandFile(const std::vector<SMovieCommandDesc>& commands) {
    std::vector<std::uint8_t> file(kHeaderBytes + kCommandBytes * commands.size(), 0);
    PutWord(file, 0, static_cast<std::uint32_t>(commands.size()));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::size_t at = kHeaderBytes + kCommandBytes * i;
        PutWord(file, at, static_cast<std::uint32_t>(commands[i].type));
        PutWord(file, at + 4, static_cast<std::uint32_t>(commands[i].start));
        PutWord(file, at + 8, static_cast<std::uint32_t>(commands[i].second));
        PutWord(file, at + 12, static_cast<std::uint32_t>(commands[i].parameter));
    }
    return file;
}

}  // namespace content
