// Comic files: the sample comic's script, message table or panel size table, picked by the input's first
// byte and replaced by the rest of the input; then the player runs 60 steps of the script with a confirm
// every other frame, its page looking up messages and picture sizes. Without a graphics device the
// pictures and the window art cannot be made, so the pieces that read the files are loaded one by one.
#include <cstdlib>
#include <filesystem>

#include "app/file_read_manager.h"
#include "app/pad_state.h"
#include "game/sound/sound_system.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/sample_comic.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "ui/comic/comic_event_player.h"

namespace {

constexpr std::uint32_t kFiles[] = {kComicScriptFileBase, kMessageTableFileIds[0], kComicSizeTableFileBase};
constexpr int kSteps = 60;

void AddComicAndBanks(content::ArchiveContent& archives) {
    content::AddSampleComic(archives);
    content::AddSampleSoundBanks(archives);
}

const content::ArchiveContent& Sample() {
    return fuzz::SampleContent<AddComicAndBanks>();
}

std::vector<fuzz::Bytes> Seeds() {
    return fuzz::SelectedFileSeeds(Sample(), kFiles);
}

// The sound system once per process, on passes run by hand, as the player's sounds, voices and music need it.
bool StartSound() {
    if (!content::AddSampleMusic(std::filesystem::current_path().string())) return false;
    xaudio2::SetManualPasses(true);
    // Its music threads stop before the world's memory goes at exit.
    return CSoundSystem::Create() == 1 && std::atexit([] { CSoundSystem::Shutdown(); }) == 0;
}

void Run(fuzz::Input input) {
    content::ArchiveContent archives = Sample();
    fuzz::ReplaceSelectedFile(input, kFiles, &archives);
    if (!fuzz::StartArchives(archives)) std::abort();
    static const bool sound = StartSound();
    if (!sound) std::abort();
    if (CComicEventPlayer::Create() != 1) std::abort();
    CComicEventPlayer* player = GetComicEventPlayer();
    zuno::IMemoryAllocator* allocator = GetFileReadManager()->GetDefaultAllocator();
    std::uint32_t tableBytes = 0;
    auto* table = static_cast<std::uint8_t*>(LoadFileById(kMessageTableFileIds[0], allocator, &tableBytes));
    if (table != nullptr) player->window.ReadMessageTable(table, tableBytes);
    player->textures.allocator = allocator;
    player->textures.panelSizes =
        static_cast<std::uint8_t*>(LoadFileById(kComicSizeTableFileBase, allocator, &player->textures.panelSizesBytes));
    if (player->script.Load(0) == 1) {
        player->page.Layout();
        player->loaded = 1;
        player->running = 1;
        for (int step = 0; step < kSteps && player->Update(1.0f / 60.0f) != 0; ++step) {
            GetPadState(0).pressed = (step & 1) != 0 ? ConfirmButtonBit() : 0u;
            player->page.FinishMotions();
        }
        GetPadState(0).pressed = 0;
    }
    CComicEventPlayer::Destroy();
    if (table != nullptr) allocator->Free(table);
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(comic_files, Seeds, Run)
