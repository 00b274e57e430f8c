// What the movie tests share: a working folder with the game's pools, COM and a hand-stepped movie clock,
// a graphics device and the pad records; movies written with the content writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/movie_writer.h"

namespace zuno {
class CDX9GraphicsDevice;
class CDX9Texture;
}  // namespace zuno

class CMovieGraph;

namespace movie_test {

inline constexpr std::int64_t kSecond = 10000000;

// Frame i of a test movie is one colour whose blue tells the frame: 16 + 8 i.
content::SMovieDesc MakeMovie(int width, int height, int frames, int rateNumerator = 30,
                              int rateDenominator = 1);
// Writes the movie below the current folder; false when it cannot be encoded or written.
bool WriteMovieFile(const std::string& relativePath, const content::SMovieDesc& desc);

// The texture's top-left width x height texels, as 32-bit values row by row.
std::vector<std::uint32_t> ReadTexels(zuno::CDX9Texture* texture, int width, int height);
// The frame whose colour the texels show, or -1 when they are not all one picture.
int FrameOfTexels(const std::vector<std::uint32_t>& texels);

class CMovieFixture : public CArchiveFixture {
protected:
    CMovieFixture() : CArchiveFixture("movie_") {}

    void SetUp() override;
    void TearDown() override;

    // Writes the archives with the sample parameter tables and texts and the entries given, and starts the
    // file read manager, the parameter database and the progress record.
    void StartFiles(const content::ArchiveContent& entries);
    // Moves the graph's clock on and waits for its streaming thread.
    static bool Step(CMovieGraph* graph, std::int64_t units);

    zuno::CDX9GraphicsDevice* device = nullptr;
    bool comStarted = false;
};

}  // namespace movie_test
