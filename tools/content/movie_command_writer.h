// Movie command files (spine/movie_command_format.h); the bytes not read are written 0.
#pragma once

#include <cstdint>
#include <vector>

#include "spine/movie_command_format.h"

namespace content {

// type: an EMovieCommand.
struct SMovieCommandDesc {
    std::int32_t type = 0;
    std::int32_t start = 0;
    std::int32_t second = 0;
    std::int32_t parameter = 0;
};

std::vector<std::uint8_t> BuildMovieCommandFile(const std::vector<SMovieCommandDesc>& commands);

}  // namespace content
