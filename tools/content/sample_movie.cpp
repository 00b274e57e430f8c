/*
 * Draws three short movies, encodes them and writes them under the content root, while their
 * command files and the subtitle texts go into the archives. The kMovies table drives the work,
 * one row per movie. Subtitle commands pick their line by index into the lists of kSubtitles, so
 * both tables must change together. A failure stops the run at once and leaves the earlier movies
 * in place.
 */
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

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// Four subtitle lines per language (English, French, Italian, German, Spanish), shared by the movies: the
// logo movie shows the first two, the opening movie the last two.
const std::vector<std::string> kSubtitles[kSubtitleLanguageCount] = {
    {"The banners rise over Varnholt.", "Every road leads to the keep.", "Long ago the keep stood alone.",
     "Now its gates open again."},
    {"Les banni\xC3\xA8res se l\xC3\xA8vent sur Varnholt.", "Toutes les routes m\xC3\xA8nent au donjon.",
     "Jadis le donjon se dressait seul.", "Aujourd'hui ses portes s'ouvrent \xC3\xA0 nouveau."},
    {"Gli stendardi si alzano su Varnholt.", "Ogni strada porta alla rocca.", "Un tempo la rocca era sola.",
     "Ora le sue porte si riaprono."},
    {"Die Banner erheben sich \xC3\xBC"
     "ber Varnholt.",
     "Alle Wege f\xC3\xBChren zur Burg.", "Einst stand die Burg allein.",
     "Nun \xC3\xB6"
     "ffnen sich ihre Tore wieder."},
    {"Los estandartes se alzan sobre Varnholt.", "Todos los caminos llevan a la fortaleza.",
     "Hace mucho la fortaleza estaba sola.", "Ahora sus puertas se abren de nuevo."},
};

struct SSampleMovie {
    int number;
    const char* path;
    // Counts pictures, not the time unit of the commands: the logo movie has 60 pictures, yet its
    // commands run up to 114.
    int frames;
    // Frames at the game's 59.94 per second.
    std::vector<SMovieCommandDesc> commands;
};

const SSampleMovie kMovies[] = {
    // Two subtitles, a caption banner and a short vibration.
    {kSampleMovieNumber,
     "FILE_DX9/MOVIE/VIREO_LOGO.wmv",
     60,
     {{0, 6, 60, 0}, {0, 60, 114, 1}, {2, 30, 4, 0}, {1, 90, 100, 0}}},
    // Two subtitles.
    {kSampleOpeningMovieNumber, "FILE_DX9/MOVIE/PM021_EU.wmv", 30, {{0, 2, 30, 2}, {0, 30, 58, 3}}},
    // One subtitle.
    {kSampleResultMovieNumber, "FILE_DX9/MOVIE/PM018_EFIGS.wmv", 30, {{0, 2, 30, 3}}},
};

// A dark blue picture with a light band that sweeps from left to right.
std::vector<std::uint8_t> MakePicture(int index, int frames) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Multiplying before dividing keeps the integer result useful: of 60 frames, number 30 starts
    // the band at column 160 and number 59 at 314, where only 6 of its 24 columns still fit.
    const int band = index * kWidth / frames;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool lit = x >= band && x < band + 24;
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            pixel[0] = lit ? 220 : 16;
            pixel[1] = lit ? 200 : 24;
            // Blue grows down the picture from 64 to 64 + 179 / 3 = 123, which fits a byte.
            pixel[2] = lit ? 120 : static_cast<std::uint8_t>(64 + y / 3);
        }
    }
    return rgb;
}

}  // namespace

bool AddSampleMovie(ArchiveContent& archives, const std::string& root) {
    for (const SSampleMovie& sample : kMovies) {
        SMovieDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        for (int i = 0; i < sample.frames; ++i) desc.frames.push_back(MakePicture(i, sample.frames));
        const std::vector<std::uint8_t> movie = WriteMovie(desc);
        // An empty result means the encoder failed; leaving here keeps an existing movie file from
        // being truncated.
        if (movie.empty()) return false;
        const std::filesystem::path path = std::filesystem::path(root) / sample.path;
        std::error_code error;
        // The error code is not read: without the folder the open fails, and the stream test after
        // the write reports it.
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        if (!file) return false;
        archives[kMovieCommandFileBase + static_cast<std::uint32_t>(sample.number)] = {
            BuildMovieCommandFile(sample.commands)};
    }
    // The texts are UTF-8 in hex escapes. Some literals are split after an escape because a
    // following letter such as b or f would be read as another hex digit.
    for (int language = 0; language < kSubtitleLanguageCount; ++language) {
        archives[kSubtitleTextFileBase + static_cast<std::uint32_t>(language)] = {
            BuildSubtitleTextFile(kSubtitles[language])};
    }
    return true;
}

}  // namespace content
