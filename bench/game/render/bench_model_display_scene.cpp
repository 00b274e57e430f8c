// The model display scene's frame with four talking characters: the whole update (voice level, commits,
// fades, the body, expression and mouth machines, lit amounts and slides, and stepping every model) against
// stepping the four characters' holders alone (want <= 2), and the allocations of a frame (want 0).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/data/param_database.h"
#include "game/data/table_entry_lookup.h"
#include "game/render/model_display_scene.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_motion_list_format.h"
#include "tools/content/param_file_writer.h"

namespace {

// Builds a small scene from tables made in memory, then times two loops over it: the scene's own
// Update, and a bare pass that calls Step on its holders. Both loops reach the scene through
// g_rig, so they need a completed Start. The rig owns the heap, tables, database and context that
// the scene works from, and must outlive it. Both loops step the same scene, so the state one
// leaves behind carries over into the other. The update loop also counts calls to new, which main
// prints after the ratio.
constexpr float kStep = 1.0f / 60.0f;

class CDisplaySceneRig {
public:
    // Returns false at the first step that fails and leaves the rig partly built; Stop allows for
    // a scene that was never made.
    bool Start() {
        heap.Setup(buffer.get(), kHeap, 16);
        // Entry rows 0..3 wear model rows 0..3 (models 100..103) in every stage-variant column; no part tables.
        std::vector<content::SParamValue> entries;
        std::vector<content::SParamValue> stages;
        for (std::uint32_t key = 0; key < 4; ++key) {
            entries.push_back({1, key, 2, 47});
            entries.push_back({1, key, 16, key});
            entries.push_back({5, key, 0, 100 + key});
            // The third value runs from 0 to 88 in steps of 4 and the fourth is the row's own key,
            // so whichever column is read leads to the same model row.
            for (std::uint32_t column = 0; column < 23; ++column) stages.push_back({4, key, 4 * column, key});
        }
        for (const auto& [file, values] : {std::pair{12852u, entries}, std::pair{12862u, stages}}) {
            const std::vector<std::uint8_t> image = content::BuildParamFile(file, values);
            if (database->ParseFile(file, image.data(), static_cast<std::uint32_t>(image.size())) != 1) return false;
        }
        // Room for the head comes first and the records are appended behind it; the record count
        // goes into its first four bytes once they are in.
        modelTable.resize(kKeyedTableHeadSize);
        // Five ids give five motion records, but 300 is skipped before the attachment step. That
        // leaves four attachments, which all refer to 300.
        for (std::uint16_t id : {100, 101, 102, 103, 300}) {
            std::uint8_t record[SMotionModelRecordLayout::kBytes] = {};
            const float speed = 1.0f;
            std::memcpy(record + SMotionModelRecordLayout::kModelId, &id, 2);
            std::memcpy(record + SMotionModelRecordLayout::kSpeed, &speed, 4);
            modelTable.insert(modelTable.end(), record, record + sizeof(record));
            if (id == 300) continue;
            // Six 16-bit values make one 12-byte attachment; for model 101 they are 101, 7, 300,
            // 0, 643, 2.
            const std::uint16_t fields[6] = {id, 7, 300, 0, 643, 2};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(fields);
            attachments.insert(attachments.end(), bytes, bytes + 12);
        }
        // Must equal the number of ids in the loop above, as must the attachment count of 4 below
        // for the ids other than 300. Neither is derived, so a new id means changing both.
        const std::uint32_t count = 5;
        std::memcpy(modelTable.data(), &count, 4);
        // These are raw pointers into the vectors, so they are taken after the last insert:
        // growing a vector later could move its storage and leave them dangling.
        context.motionModels = modelTable.data();
        context.motionModelsSize = static_cast<std::uint32_t>(modelTable.size());
        context.motionAttachments = attachments.data();
        context.motionAttachmentCount = 4;
        for (std::int32_t key = 0; key < 4; ++key) {
            SPresentationMotionSet& set = context.motionSets[key];
            set.key = key;
            for (auto& motion : set.body)
                for (SPresentationMotion& variant : motion) variant = {40, 30.0f};
            for (auto& expression : set.expressions)
                for (SPresentationMotion& variant : expression) variant = {20, 30.0f};
        }
        scene = std::make_unique<CModelDisplayScene>();
        scene->context = &context;
        scene->database = database.get();
        if (!scene->Initialize(&heap)) return false;
        for (std::int32_t key = 0; key < 4; ++key) {
            scene->AddCastEntry(key, 0);
            // Keys 0 to 3 stand at x = -3, -1, 1 and 3, evenly spaced around 0.
            const float x = static_cast<float>(key) * 2.0f - 3.0f;
            if (!scene->LoadSlot(key, key, key, {x, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}))
                return false;
            scene->slots[key].lipPermission = 1;
            // Requests 1 to 4, a different one for each character.
            scene->slots[key].bodyRequest = 1 + key;
        }
        // The same voice index whose level SetVoice changes from frame to frame.
        context.voiceBusy[0] = 1;
        return true;
    }
    // Releases the scene while the heap and context still exist. After the reset a second call
    // finds null and does nothing.
    void Stop() {
        if (scene != nullptr) scene->Release();
        scene.reset();
    }

    // The voice rises and falls so that the mouths keep changing.
    void SetVoice(std::uint64_t frame) { context.voiceLevels[0] = (frame / 20) % 2 == 0 ? 0.3f : 0.0f; }

    static constexpr std::int64_t kHeap = 8 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    std::unique_ptr<CParamDatabase> database{new CParamDatabase()};
    std::vector<std::uint8_t> modelTable;
    std::vector<std::uint8_t> attachments;
    CEventSceneContext context;
    // Declared last and therefore destroyed first, ahead of the context, tables, database and heap
    // above it.
    std::unique_ptr<CModelDisplayScene> scene;
};

CDisplaySceneRig* g_rig = nullptr;
// Stays at -1 if the update benchmark never runs, for instance when a filter leaves it out; 0 is a
// real result.
long long g_frameAllocations = -1;

void BM_DisplaySceneUpdate(benchmark::State& state) {
    std::uint64_t frame = 0;
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        g_rig->SetVoice(frame++);
        g_rig->scene->Update(kStep);
        benchmark::DoNotOptimize(g_rig->scene->talking);
    }
    // The total over a whole run, not per frame. Each later run overwrites it, so main prints the
    // count of the last one.
    g_frameAllocations = static_cast<long long>(CountNewCalls() - before);
}
BENCHMARK(BM_DisplaySceneUpdate)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// The baseline: the same twelve holders stepped, posed and advanced, without the scene around them.
void BM_StepHoldersAlone(benchmark::State& state) {
    CModelDisplayScene& scene = *g_rig->scene;
    const float params[4] = {};
    for (auto _ : state) {
        SBumpArena* arena = scene.frameArenas.GetCurrent();
        // Empties the arena for each pass, since nothing else in this loop takes the used count
        // back and whatever Step takes from it would add up.
        arena->used = 0;
        for (CDisplayModelSlot& slot : scene.slots)
            for (std::int32_t h = 0; h < CDisplayModelSlot::kHolders; ++h)
                benchmark::DoNotOptimize(
                    slot.holders[h].Step(h, kStep, nullptr, slot.world, arena, params, 10.0f));
    }
}
BENCHMARK(BM_StepHoldersAlone)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered ones in full, including the suffix that the repetition
    // setting adds.
    const int status = RunWithRig<CDisplaySceneRig>(
        argc, argv, "the display scene rig did not start",
        {{"display scene update / stepping the four characters' holders alone (want <= 2)",
          "BM_DisplaySceneUpdate/repeats:5", "BM_StepHoldersAlone/repeats:5"}},
        &g_rig);
    // The count is only printed; it has no effect on the exit status.
    if (g_frameAllocations >= 0)
        std::printf("allocations in display scene frames (want 0): %lld\n", g_frameAllocations);
    return status;
}
