// Movie commands and subtitle texts: the command file of movie 23 and the English subtitle texts as the
// two parts of the input; the track loads them, hands out every text and runs the commands of each frame
// they name while the full-screen movie stands on that frame.
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/movie_full_screen.h"
#include "spine/movie_subtitle_track.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/movie_command_writer.h"
#include "tools/content/subtitle_text_writer.h"

namespace {

constexpr std::int32_t kMovie = 23;

std::vector<fuzz::Bytes> Seeds() {
    const fuzz::Bytes commands = content::BuildMovieCommandFile(
        {{0, 10, 40, 0}, {1, 12, 30, 2}, {2, 20, 0x10001, 1}, {0, 50, 90, 1}, {0, 95, 94, 7}});
    const fuzz::Bytes texts =
        content::BuildSubtitleTextFile({"First line", "A longer second line of text", ""});
    return {fuzz::JoinParts({commands, texts}), fuzz::JoinParts({content::BuildMovieCommandFile({}), {}})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    content::ArchiveContent archives;
    archives[kMovieCommandFileBase + kMovie] = {fuzz::Bytes(parts[0].begin(), parts[0].end()), false};
    archives[kSubtitleTextFileBase] = {fuzz::Bytes(parts[1].begin(), parts[1].end()), false};
    if (!fuzz::StartArchives(archives) || !CreateMovieSubtitleTrack(GetPool(1)) ||
        !CFullScreenMovie::Create(GetPool(1))) {
        std::abort();
    }
    GetApplication().language = 1;
    CMovieSubtitleTrack* track = GetMovieSubtitleTrack();
    if (track->Load(kMovie)) {
        for (std::int32_t i = -1; i <= static_cast<std::int32_t>(track->textCount); ++i) track->GetText(i);
        std::set<std::int64_t> frames = {1};
        const std::uint32_t count = track->GetUsableCommandCount();
        for (std::uint32_t i = 0; i < count && frames.size() < 64; ++i) {
            std::int32_t start = 0;
            std::memcpy(&start, track->commands + kMovieCommandHeaderBytes + i * SMovieCommandLayout::kBytes + SMovieCommandLayout::kStart, 4);
            if (start > 0) frames.insert(start);
        }
        for (const std::int64_t frame : frames) {
            GetFullScreenMovie()->frame = frame;
            track->Update();
        }
        track->Unload();
    }
    CFullScreenMovie::Destroy();
    DestroyMovieSubtitleTrack();
    ResetApplication();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(movie_commands, Seeds, Run)
