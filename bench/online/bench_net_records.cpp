// The online records against a plain copy of their bytes in the same run: writing every kind into its stack
// buffer should cost at most 10 times a memcpy of the same bytes and allocate nothing; receiving every kind
// (made, read, applied under the guard, returned to the pool) at most 20 times the copy.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/data/progress_record.h"
#include "online/net_message.h"
#include "online/net_receive.h"
#include "online/network_system.h"

namespace {

struct SRecords {
    CGamePools pools{32 << 20};
    std::vector<CNetMessage*> records;
    std::vector<std::vector<std::uint8_t>> bytes;

    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles) || CProgressRecord::Create(GetPool(1)) != 1) return false;
        if (GetNetworkSystem().InitMessagePool() != 1) return false;
        RegisterNetMessageFactories();
        // Messaging off: the guarded kinds apply nothing, so the receipt is the reading and its checks.
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, 0x2);
        for (const SNetMessageKind& kind : kNetMessageKinds) {
            CNetMessage* record = kind.create();
            if (record == nullptr) return false;
            record->headerValue = CNetMessage::kHeaderFromSender;
            std::vector<std::uint8_t> written(static_cast<std::size_t>(kind.recordBytes));
            const std::int32_t size = WriteNetRecord(*record, written.data(), kind.recordBytes);
            written.resize(static_cast<std::size_t>(size));
            records.push_back(record);
            bytes.push_back(written);
        }
        return true;
    }
    void Stop() {
        for (CNetMessage* record : records) delete record;
        records.clear();
        GetNetworkSystem().ReleaseMessagePool();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        pools.Stop();
    }
};

SRecords* g_records = nullptr;

void BM_CopyRecordBytes(benchmark::State& state) {
    std::uint8_t buffer[kNetLargestRecordBytes];
    for (auto _ : state) {
        for (const std::vector<std::uint8_t>& bytes : g_records->bytes) {
            std::memcpy(buffer, bytes.data(), bytes.size());
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_CopyRecordBytes)->Apply(FastestOfFive);

void BM_WriteRecords(benchmark::State& state) {
    const std::uint64_t newsBefore = CountNewCalls();
    std::uint8_t buffer[kNetLargestRecordBytes];
    for (auto _ : state) {
        for (CNetMessage* record : g_records->records) {
            benchmark::DoNotOptimize(WriteNetRecord(*record, buffer, sizeof(buffer)));
            benchmark::ClobberMemory();
        }
    }
    state.counters["heap allocations"] = static_cast<double>(CountNewCalls() - newsBefore);
}
BENCHMARK(BM_WriteRecords)->Apply(FastestOfFive);

void BM_ReceiveRecords(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::vector<std::uint8_t>& bytes : g_records->bytes) {
            benchmark::DoNotOptimize(
                ReceiveNetRecord(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1));
        }
    }
}
BENCHMARK(BM_ReceiveRecords)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SRecords>(
        argc, argv, "the game pools or the online message pool could not start",
        {{"writing every kind / copying its bytes (want <= 10)", "BM_WriteRecords/repeats:5",
          "BM_CopyRecordBytes/repeats:5"},
         {"receiving every kind / copying its bytes (want <= 20)", "BM_ReceiveRecords/repeats:5",
          "BM_CopyRecordBytes/repeats:5"}},
        &g_records);
}
