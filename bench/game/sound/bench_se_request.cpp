// The request pool's per-frame update with 179 playing positional requests, against the 179 status
// queries of the library that it makes, on the game's device and player stepped by hand. Neither run
// commits: the update is measured alone.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "game/sound/se_request.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

class CPlayingPool {
public:
    bool Start() {
        if (!rig.Start()) return false;
        content::SSeBankContent bank;
        for (int i = 0; i < 8; ++i) {
            content::SSeCueContent cue;
            cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(4800), 48000));
            cue.tracks[0].flags = kSeTrackLoop;
            bank.cues.push_back(cue);
        }
        if (rig.RegisterBank(3, bank) != 0) return false;
        pool.Init(rig.player);
        for (int i = 0; i < CSeRequestPool::kNodeCount; ++i) {
            CSeRequest* request = pool.Allocate();
            if (request == nullptr) return false;
            const float position[3] = {static_cast<float>(i % 20), 0.0f, -5.0f};
            request->InitAt(3, i % 8, position, 0);
        }
        // Started and not yet committed: the library has only 128 voices, and its status reports a play
        // that waits for the commit as sounding, so all 179 stay playing.
        pool.Update(1.0f);
        for (const CSeRequest* r = pool.GetActiveHead(); r != nullptr; r = r->next) {
            if ((r->flags & CSeRequest::kStarted) == 0 || (rig.Status(r->handle) & kSeStatusSounding) == 0)
                return false;
            handles.push_back(r->handle);
        }
        return handles.size() == CSeRequestPool::kNodeCount;
    }

    void Stop() {
        pool.Shutdown();
        rig.Stop();
    }

    pavo_test::CSePlayerRig rig;
    CSeRequestPool pool;
    std::vector<std::uint32_t> handles;
};

CPlayingPool* g_playing = nullptr;

void BM_PoolUpdate(benchmark::State& state) {
    for (auto _ : state) g_playing->pool.Update(1.0f);
}
BENCHMARK(BM_PoolUpdate)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_StatusQueries(benchmark::State& state) {
    CPavoSePlayer* player = g_playing->rig.player;
    for (auto _ : state) {
        for (const std::uint32_t handle : g_playing->handles) {
            std::uint32_t status = 0;
            player->GetStatus(handle, &status);
            benchmark::DoNotOptimize(status);
        }
    }
}
BENCHMARK(BM_StatusQueries)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<CPlayingPool>(
        argc, argv, "the sound-effect player did not start its 179 requests",
        {{"pool update of 179 playing requests, time / their 179 status queries (want <= 2.0)",
          "BM_PoolUpdate/repeats:5", "BM_StatusQueries/repeats:5"}},
        &g_playing);
}
