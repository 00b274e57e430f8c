// Point queries: 1,000 queries (Begin and Resolve) on a stage without map objects against the terrain step
// alone, CStageManager::QueryGround, at the same points: a 20 x 20 cell stage over a rolling height field
// with its area, field and height grids.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/scene/height_field.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/stage_height_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "tools/content/height_field_writer.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// One static stage, built from generated sections on a private heap, serves both benchmarks with
// the same 1,000 points. The point queries find their stage through global state, so that
// benchmark calls Install before its loop and Uninstall after it, while the terrain baseline calls
// the stage manager directly and needs neither. Both add up heights and attributes so that the
// results count as used.
constexpr std::uint16_t kCells = 20;
constexpr std::uint32_t kQueries = 1000;

// Owns the section bytes, grids and height field that the stage manager and the globals point to,
// so it must outlive any Install that has not been undone.
struct SStage {
    SStage() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        content::SHeightFieldImage image;
        image.cellsX = kCells;
        image.cellsZ = kCells;
        image.cellSize = 500.0f;
        image.maxHeight = 400.0f;
        // Heights belong to cell corners, hence 21 x 21 = 441 values for 20 x 20 cells, with x
        // running fastest. The formula stays between 50 and 350, inside the 0 to 400 range used
        // for quantising.
        for (std::uint32_t z = 0; z <= kCells; ++z)
            for (std::uint32_t x = 0; x <= kCells; ++x)
                image.heights.push_back(
                    content::QuantiseHeight(200.0f + 150.0f * std::sin(0.7f * x) * std::cos(0.5f * z), 0.0f, 400.0f));
        const std::vector<std::uint8_t> field = content::WriteHeightField(image);
        zuno::CByteArrayInputStream stream;
        stream.SetData(field.data(), static_cast<std::uint32_t>(field.size()));
        heightField = zuno::LoadHeightField(&stream, &heap);
        content::SStageHeightGrid grid;
        grid.width = kCells;
        grid.height = kCells;
        // This grid also has one value per corner, but all are zero, so the relief comes from the
        // height field alone.
        grid.heights.assign((kCells + 1) * (kCells + 1), 0);
        heightGridBytes = content::WriteStageHeightGridSection(grid);
        stage.heightGrid = CreateStageHeightGrid(heightGridBytes.data(),
                                                    static_cast<std::uint32_t>(heightGridBytes.size()), &heap);
        std::vector<content::SStageCell> cells(kCells * kCells);
        // Gives each of the 400 cells a different surface value, from 0x1234 to 0x13C3, without
        // overflowing 16 bits.
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i].surface = static_cast<std::uint16_t>(0x1234 + i);
        cellBytes = content::WriteStageCellGridSection(cells);
        area.width = area.height = kCells;
        // Points into cellBytes, which is a member for this reason: the grid does not own the
        // cells, and resizing the vector would leave the pointer dangling.
        area.cells = cellBytes.data();
        stage.areaGrid = &area;
        stage.heightField = heightField;
        fieldCells.assign((kCells + 1u) * kCells * FieldGrid::kCellBytes, 0);
        // The fixed seed repeats the same points on each run of one build. The stage is 20 * 500 =
        // 10000 wide, so coordinates from 1 to 9999 stay one unit inside its edges.
        std::mt19937 random(105);
        std::uniform_real_distribution<float> place(1.0f, kCells * 500.0f - 1.0f);
        for (std::uint32_t i = 0; i < kQueries; ++i) points[i] = {place(random), 0.0f, place(random), 1.0f};
    }
    ~SStage() {
        // The globals are withdrawn first, before the objects they lead to are released.
        Uninstall();
        if (stage.heightGrid != nullptr) stage.heightGrid->Release();
        stage.heightGrid = nullptr;
        if (heightField != nullptr) heightField->Release();
    }
    bool IsReady() const { return heightField != nullptr && stage.heightGrid != nullptr; }
    // Publishes the area grid, the field grid and the query context. They hold pointers into this
    // object, and Uninstall resets all three.
    void Install() {
        SetStageAreaGrid(&area);
        FieldGrid* grid = GetFieldGrid();
        grid->cells = fieldCells.data();
        grid->width = grid->height = kCells;
        grid->size = static_cast<std::uint32_t>(fieldCells.size());
        PublishStageQueryContext({&stage, nullptr, nullptr});
    }
    static void Uninstall() {
        PublishStageQueryContext({});
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
    }

    static constexpr std::int64_t kHeapBytes = 8 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    zuno::CHeightField* heightField = nullptr;
    std::vector<std::uint8_t> heightGridBytes;
    std::vector<std::uint8_t> cellBytes;
    std::vector<std::uint8_t> fieldCells;
    CAreaGrid area;
    CStageManager stage;
    zuno::S_VECTOR4 points[kQueries];
};

SStage& Stage() {
    // Built on the first call, which both benchmarks make before their timed loops, so the setup
    // is never measured.
    static SStage stage;
    return stage;
}

void BM_PointQueries(benchmark::State& state) {
    SStage& stage = Stage();
    // A failed setup is reported as a benchmark error, so no time is given for queries on an
    // incomplete stage.
    if (!stage.IsReady()) {
        state.SkipWithError("no stage");
        return;
    }
    stage.Install();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const zuno::S_VECTOR4& point : stage.points) {
            CStagePointQuery query;
            query.position = &point.x;
            // A zero from Begin means there is nothing to resolve, and the sum then takes the
            // height and attribute as the query holds them.
            if (query.Begin(nullptr) != 0) query.Resolve();
            sum += query.height + static_cast<float>(query.attribute);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Leaves no stage published for whatever runs next.
    SStage::Uninstall();
}
BENCHMARK(BM_PointQueries)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_QueryGroundAlone(benchmark::State& state) {
    SStage& stage = Stage();
    if (!stage.IsReady()) {
        state.SkipWithError("no stage");
        return;
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (const zuno::S_VECTOR4& point : stage.points) {
            // The outputs are set afresh for each point, so a result from the previous point
            // cannot carry over into the sum.
            float height = 0.0f;
            float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
            std::uint32_t attribute = 15;
            stage.stage.QueryGround(&point.x, &height, normal, &attribute);
            sum += height + static_cast<float>(attribute);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_QueryGroundAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The measured benchmark comes first and the baseline second. Both strings must follow the
    // registered names and their suffixes.
    return RunWithRatios(argc, argv,
                         {{"1,000 point queries on a stage without objects / QueryGround alone (want <= 1.5)",
                           "BM_PointQueries/repeats:5/real_time", "BM_QueryGroundAlone/repeats:5/real_time"}});
}
