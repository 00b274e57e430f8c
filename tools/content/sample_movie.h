// The sample tree's movies: the logo movie, the opening movie and the result movie, short full-screen movies
// under "FILE_DX9/MOVIE/" with their command files and their subtitles in the five interface languages.
#pragma once

#include <string>

#include "tools/content/archive_writer.h"

namespace content {

// The movie number of the logo movie, "VIREO_LOGO".
inline constexpr int kSampleMovieNumber = 23;
// The movie number of the opening movie, "PM021_EU".
inline constexpr int kSampleOpeningMovieNumber = 21;
// The movie number of the movie that the battle result's presentation plays, "PM018_EFIGS".
inline constexpr int kSampleResultMovieNumber = 18;

// Writes the movie files under root and adds their command files and subtitle texts to the archives; false
// when a movie cannot be encoded or written.
bool AddSampleMovie(ArchiveContent& archives, const std::string& root);

}  // namespace content
