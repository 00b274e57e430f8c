// A running engine system with game pool 1 carved (the pool of scene states), a fresh scene state manager,
// recording fake states, and a frame driver that hands transitions to the manager as the application does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flow/scene_state.h"
#include "flow/scene_state_manager.h"
#include "tests/support/engine_fixture.h"

// Records every operation the manager calls on it into the fixture's log, as "id:Operation".
class CFakeState final : public CSceneState {
public:
    CFakeState(std::int32_t id, std::vector<std::string>* log) : id(id), log(log) {}
    ~CFakeState() override { Record("delete"); }

    std::int32_t GetId() override { return id; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override { Record("Leave"); }
    std::int32_t Update(float /*step*/) override {
        Record("Update");
        return 0;
    }
    void PreDraw() override { Record("PreDraw"); }
    void Draw() override { Record("Draw"); }
    void PostDraw() override { Record("PostDraw"); }
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Suspend() override { Record("Suspend"); }
    void Terminate() override { Record("Terminate"); }

    // Runs inside Enter, after the call is recorded.
    std::function<void()> onEnter;

private:
    void Record(const std::string& operation) { log->push_back(std::to_string(id) + ":" + operation); }

    std::int32_t id;
    std::vector<std::string>* log;
};

// A transition a state committed: the id, push or replace, and the four arguments.
struct SCommittedTransition {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t a, b, c, d;
    bool operator==(const SCommittedTransition&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SCommittedTransition& t);

class CFlowFixture : public CEngineFixture {
protected:
    static constexpr std::int64_t kMasterSize = 16 << 20;

    void SetUp() override;
    void TearDown() override;

    // A fake state in pool memory, as the factory would make it; the manager deletes it.
    CFakeState* MakeFake(std::int32_t id);
    // Puts fakes with these ids on the stack, bottom first, and commits the top one as current.
    void StackFakes(const std::vector<std::int32_t>& ids);
    // Ids of the stack slots up to the top (and one above it during a pop); -1 for an empty slot.
    std::vector<std::int32_t> StackIds() const;
    std::vector<std::string> TakeLog();
    // The transition a state under test committed since the last take (id kSceneStateNone when none); the
    // manager forgets it, ready for the next.
    SCommittedTransition TakeTransition();

    // The application's part of a frame: the render of the visible states, then the reset check, the
    // transition and the visible state's update.
    void RunFrame();
    // The application's apply-and-enter step.
    void ApplyAndEnter();
    // Enters the current state as that step does, the threaded entry's memory coming from the allocator.
    void Enter(zuno::IMemoryAllocator* allocator);

    CSceneStateManager& manager = GetSceneStateManager();
    std::vector<std::string> log;
    std::int32_t loadingFrames = 0;
    // Called in each loading frame of a threaded entry; by default one loading-frame draw.
    std::function<void()> onLoadingFrame;

private:
    static void LoadingFrame(void* self);

    std::unique_ptr<std::uint8_t[]> master{new std::uint8_t[kMasterSize]};
};
