// Sound-effect cue banks as the sound-effect player takes them: the input's parts are the header payload
// and the data payload, registered into bank 0 of a player on the game's device, whose first cues are
// then played in 2D and 3D for a few stepped passes.
#include <cstdlib>
#include <vector>

#include "sound/se/pavo_se_player.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

pavo_test::CSePlayerRig& Rig() {
    static pavo_test::CSePlayerRig* rig = [] {
        auto* made = new pavo_test::CSePlayerRig();
        if (!made->Start()) std::abort();
        // The device's voices go before the process does, as the game tears its graph down.
        std::atexit([] { delete rig; });
        return made;
    }();
    return *rig;
}

std::vector<fuzz::Bytes> Seeds() {
    content::SSeBankContent bank;
    bank.routeKind = 1;
    content::SSeCueContent plain;
    plain.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(600), 22050));
    plain.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(1000), 44100, true));
    plain.tracks[1].flags = kSeTrackLoop;
    plain.tracks[1].loopStart = 200;
    plain.duration = 30;
    bank.cues.push_back(plain);
    content::SSeCueContent chosen = plain;
    chosen.flags = kSeCueSelectTracks | kSeSelectRandomNoRepeat | kSeCueTrackLayout;
    chosen.trackStride = 80;
    chosen.variations = 2;
    chosen.tracks[1].variation = 1;
    chosen.tracks[0].delay = 10;
    chosen.fadeIn = 20;
    chosen.distanceFilter = 1.0f;
    bank.cues.push_back(chosen);
    content::SSeCueContent absent;
    absent.present = false;
    bank.cues.push_back(absent);
    const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
    return {fuzz::JoinParts({payloads.header, payloads.data})};
}

void Run(fuzz::Input input) {
    pavo_test::CSePlayerRig& rig = Rig();
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    // Registered payloads are read in place until the bank goes: keep copies of exactly their sizes.
    const std::vector<std::uint8_t> header(parts[0].begin(), parts[0].end());
    const std::vector<std::uint8_t> data(parts[1].begin(), parts[1].end());
    const std::uint8_t none = 0;
    const int registered = rig.player->RegisterBank(
        0, 0, header.empty() ? &none : header.data(), static_cast<std::uint32_t>(header.size()),
        data.empty() ? &none : data.data(), static_cast<std::uint32_t>(data.size()));
    if (registered == 0) {
        for (std::uint8_t cue = 0; cue < 4; ++cue) {
            SePlayParams plain{};
            plain.cue = cue;
            plain.note = 60;
            plain.volume = 1.0f;
            plain.startOffsetMs = cue * 7u;
            rig.player->Play(0, &plain, nullptr);
            SePlayParams3D positional{};
            positional.cue = cue;
            positional.note = 72;
            positional.volume = 1.0f;
            positional.position[2] = -5.0f;
            rig.player->Play3D(0, &positional, nullptr);
        }
        for (int step = 0; step < 4; ++step) rig.Step();
        rig.output.clear();
    }
    rig.player->UnregisterBank(0, 0);
    rig.Step();
    rig.output.clear();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(se_bank, Seeds, Run)
