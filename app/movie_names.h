// The names of the full-screen movies by movie number and of the event movies by event id, and the paths
// of their files.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t kMovieCount = 119;
// The movie index of a full-screen movie object that plays nothing.
inline constexpr std::int32_t kNoMovie = kMovieCount;
inline constexpr std::int32_t kEventMovieCount = 89;
inline constexpr const char* kMovieFolder = "FILE_DX9";
inline constexpr const char* kEventMovieFolder = "FILE_DX9/EVENT/COMIC_EVENT/MOVIE_WMV/";

struct SEventMovieRow {
    const char* name;
    std::int32_t eventId;
};

// Null for a number outside 0..118.
const char* GetMovieName(std::int32_t movie);
const SEventMovieRow* GetEventMovieRows();

// "FILE_DX9/MOVIE/<name>.wmv" into the buffer (capacity in characters); false, writing nothing, for a
// number outside 0..118 or a buffer too small.
bool GetMoviePath(wchar_t* buffer, std::size_t capacity, std::int32_t movie);
// The event movie's path into the buffer and its row, or -1 without writing for an id not in the table or a
// buffer too small.
std::int32_t GetEventMoviePath(wchar_t* buffer, std::size_t capacity, std::int32_t eventId);
