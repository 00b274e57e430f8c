// The music link file as the music player reads its head at start-up: the input is the file, and every
// stream range of a set that was made is read through the set's file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/bgm_player.h"
#include "game/sound/music_link_format.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/music_link_writer.h"
#include "tools/content/sample_music.h"

namespace {

// A device whose core never starts: reading the head needs no sound thread.
zuno::CSoundDevice* Device() {
    static CPavoDeviceCore* core = new CPavoDeviceCore();
    static zuno::CSoundDevice* device = [] {
        const zuno::SoundDeviceDesc desc{core, 0, 0, 2, 0, nullptr};
        zuno::CSoundDevice* made = zuno::CSoundDevice::Create(&desc, GetPool(4));
        if (made == nullptr) std::abort();
        return made;
    }();
    return device;
}

std::vector<fuzz::Bytes> Seeds() {
    content::SMusicLinkContent small;
    small.streams = {{'R', 'I', 'F', 'F', 0, 0, 0, 0}, {1, 2, 3}};
    small.trackStreams.assign(kMusicTrackCount, 0);
    small.trackStreams.back() = 1;
    return {content::BuildSampleMusicLink(), content::WriteMusicLink(small)};
}

void Run(fuzz::Input input) {
    static const bool started = fuzz::StartArchives({});
    if (!started) std::abort();
    Device();
    const std::filesystem::path path = kMusicLinkPath + 1;
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    const std::int32_t blocks = GetPool(4)->CountUsedBlocks();
    CBgmPlayer music;
    if (music.LoadLinkFile()) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < music.streamset->GetStreamCount(); ++i) {
            std::uint32_t start = 0;
            std::uint32_t size = 0;
            if (!music.streamset->GetStreamRange(i, &start, &size) || size > (1u << 16)) continue;
            bytes.resize(size);
            music.streamset->GetFile()->Read(bytes.data(), size, start, nullptr);
        }
    }
    music.Shutdown();
    if (GetPool(4)->CountUsedBlocks() != blocks) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(music_link, Seeds, Run)
