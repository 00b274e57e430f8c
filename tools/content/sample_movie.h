// The sample tree's movie: one short full-screen movie under "FILE_DX9/MOVIE/" with its command file and
// its subtitles in the five interface languages.
#pragma once

#include <string>

#include "tools/content/archive_writer.h"

namespace content {

// The movie number of the logo movie, "VIREO_LOGO".
inline constexpr int kSampleMovieNumber = 23;

// Writes the movie file under root and adds its command file and subtitle texts to the archives; false
// when the movie cannot be encoded or written.
bool AddSampleMovie(ArchiveContent& archives, const std::string& root);

}  // namespace content
