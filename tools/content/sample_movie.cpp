#include "tools/content/sample_movie.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/content/movie_command_writer.h"
#include "tools/content/movie_writer.h"
#include "tools/content/subtitle_text_writer.h"

namespace content {

namespace {

constexpr const char* kSampleMoviePath = "FILE_DX9/MOVIE/VIREO_LOGO.wmv";
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 60;

// Two subtitle lines per language: English, French, Italian, German, Spanish.
const std::vector<std::string> kSubtitles[kSubtitleLanguageCount] = {
    {"The banners rise over Varnholt.", "Every road leads to the keep."},
    {"Les banni\xC3\xA8res se l\xC3\xA8vent sur Varnholt.", "Toutes les routes m\xC3\xA8nent au donjon."},
    {"Gli stendardi si alzano su Varnholt.", "Ogni strada porta alla rocca."},
    {"Die Banner erheben sich \xC3\xBC"
     "ber Varnholt.",
     "Alle Wege f\xC3\xBChren zur Burg."},
    {"Los estandartes se alzan sobre Varnholt.", "Todos los caminos llevan a la fortaleza."},
};

// Frames at the game's 59.94 per second: two subtitles, a caption banner and a short vibration.
const std::vector<SMovieCommandDesc> kCommands = {
    {0, 6, 60, 0},
    {0, 60, 114, 1},
    {2, 30, 4, 0},
    {1, 90, 100, 0},
};

// A dark blue picture with a light band that sweeps from left to right.
std::vector<std::uint8_t> MakePicture(int index) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    const int band = index * kWidth / kFrames;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool lit = x >= band && x < band + 24;
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            pixel[0] = lit ? 220 : 16;
            pixel[1] = lit ? 200 : 24;
            pixel[2] = lit ? 120 : static_cast<std::uint8_t>(64 + y / 3);
        }
    }
    return rgb;
}

}  // namespace

bool AddSampleMovie(ArchiveContent& archives, const std::string& root) {
    SMovieDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    for (int i = 0; i < kFrames; ++i) desc.frames.push_back(MakePicture(i));
    const std::vector<std::uint8_t> movie = WriteMovie(desc);
    if (movie.empty()) return false;
    const std::filesystem::path path = std::filesystem::path(root) / kSampleMoviePath;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    if (!file) return false;

    archives[kMovieCommandFileBase + kSampleMovieNumber] = {BuildMovieCommandFile(kCommands)};
    for (int language = 0; language < kSubtitleLanguageCount; ++language) {
        archives[kSubtitleTextFileBase + static_cast<std::uint32_t>(language)] = {
            BuildSubtitleTextFile(kSubtitles[language])};
    }
    return true;
}

}  // namespace content
