// 400 brains walking to far goals (the move-to run: the leash and reference tests, the straight-path check,
// the steering and the route update) against a loop that steers the same controllers straight at the same
// goals. The ratio is the run's time over the loop's; the program also counts the allocations the run makes
// (want none).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/roster/ai_brain.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"

namespace {

constexpr std::int32_t kControllers = 400;
constexpr float kGoalDistance = 50000.0f;

// Controllers in a ring, each walking outward to a goal far beyond it; no stage, so they steer straight.
struct SWalkers {
    std::unique_ptr<COfficer[]> officers = std::make_unique<COfficer[]>(kControllers);
    std::vector<std::unique_ptr<CUnitController>> controllers;
    std::vector<zuno::S_VECTOR4> goals;

    SWalkers() {
        for (std::int32_t i = 0; i < kControllers; ++i) {
            auto controller = std::make_unique<CUnitController>(i + 2);
            controller->officer = &officers[i];
            controller->state = CUnitController::kStateInPlay;
            const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(kControllers);
            controller->position = {100.0f * std::cos(angle), 0.0f, 100.0f * std::sin(angle), 1.0f};
            controller->SelectBrain(i % 6);
            goals.push_back({kGoalDistance * std::cos(angle), 0.0f, kGoalDistance * std::sin(angle), 1.0f});
            controller->activeBrain->MoveTo(goals.back(), nullptr, nullptr, 60.0f);
            controllers.push_back(std::move(controller));
        }
    }

    void RunAll() {
        for (auto& controller : controllers) {
            controller->brainState.command.Clear();
            controller->activeBrain->RunAction();
        }
    }
};

SWalkers& Walkers() {
    static SWalkers walkers;
    return walkers;
}

// The same controllers steered straight at their goals: the direction normalised on the ground.
void BM_SteerStraight(benchmark::State& state) {
    SWalkers& walkers = Walkers();
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kControllers; ++i) {
            CUnitController& controller = *walkers.controllers[i];
            AiCommand& command = controller.brainState.command;
            command.Clear();
            const float dx = walkers.goals[i].x - controller.position.x;
            const float dz = walkers.goals[i].z - controller.position.z;
            const float length = std::sqrt(dx * dx + dz * dz);
            command.direction = {dx / length, 0.0f, dz / length, 0.0f};
            command.move = 1;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SteerStraight)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_MoveToRun(benchmark::State& state) {
    SWalkers& walkers = Walkers();
    for (auto _ : state) {
        walkers.RunAll();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MoveToRun)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SWalkers& walkers = Walkers();
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) walkers.RunAll();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    for (const auto& controller : walkers.controllers) {
        if (controller->actionCode != CAiBrain::kActionMoveTo || controller->brainState.command.move == 0) {
            std::fprintf(stderr, "a walker stopped walking\n");
            return 1;
        }
    }
    RunAndPrintRatios({{"Move-to run of 400 brains / straight steering (want <= 3)", "BM_MoveToRun/repeats:5",
                        "BM_SteerStraight/repeats:5"}});
    std::printf("Move-to run of 400 brains: allocations over 10 runs (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
