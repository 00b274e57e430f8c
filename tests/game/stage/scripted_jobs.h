// Jobs whose runs the stage tests script: each kind records its runs (kind, thread, input) and can be held
// at its start until the test lets it go, so that tests decide when a job finishes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "game/stage/stage_jobs.h"
#include "game/stage/stage_thread_pool.h"

struct SJobRun {
    std::int32_t kind;
    std::thread::id thread;
    const void* input;
};

class CJobScript {
public:
    static CJobScript& Get() {
        static CJobScript script;
        return script;
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        runs.clear();
        started.clear();
        for (bool& held : holdKind) held = false;
        released = 0;
        volumes.clear();
    }
    // Jobs of the kind wait at their start until Release lets them go (one each call).
    void Hold(std::int32_t kind) {
        std::lock_guard<std::mutex> lock(mutex);
        holdKind[kind] = true;
    }
    void Release(std::int32_t count = 1) {
        std::lock_guard<std::mutex> lock(mutex);
        released += count;
        changed.notify_all();
    }
    // Waits (bounded) until `count` jobs have started; false on time-out.
    bool WaitStarted(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= count; });
    }
    std::vector<SJobRun> Runs() {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
    std::vector<SJobRun> Started() {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
    std::vector<StageCullingVolume> Volumes() {
        std::lock_guard<std::mutex> lock(mutex);
        return volumes;
    }

    template <std::int32_t kKind>
    static void Run(void* input, void* /*work*/) {
        CJobScript& script = Get();
        std::unique_lock<std::mutex> lock(script.mutex);
        script.started.push_back({kKind, std::this_thread::get_id(), input});
        if (kKind == kStageJobGridSpans) {
            script.volumes.push_back(static_cast<const StageGridSpanJobInput*>(input)->volume);
        }
        script.changed.notify_all();
        if (script.holdKind[kKind]) {
            script.changed.wait_for(lock, std::chrono::seconds(10), [&] { return script.released > 0; });
            if (script.released > 0) --script.released;
        }
        script.runs.push_back({kKind, std::this_thread::get_id(), input});
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SJobRun> runs;
    std::vector<SJobRun> started;
    std::vector<StageCullingVolume> volumes;
    bool holdKind[CStageJobSystem::kKindCount] = {};
    std::int32_t released = 0;
};

// The stage's kinds with scripted functions; `slots` slots per kind.
inline std::vector<StageJobKind> ScriptedKinds(std::int32_t slots = 2) {
    return {
        {&CJobScript::Run<0>, slots, sizeof(StageGridSpanJobInput), 16},
        {&CJobScript::Run<1>, slots, sizeof(StageInstanceListJobInput), 16},
        {&CJobScript::Run<2>, slots, sizeof(StagePartListJobInput), 16},
        {&CJobScript::Run<3>, slots, sizeof(StageRenderItemJobInput), 16},
    };
}
