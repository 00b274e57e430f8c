// The map-object motion table: the input is section 5's entry 5; every model's record is found, its clock
// stepped and sampled.
#include "app/memory_pools.h"
#include "game/stage/map_object_motion_table.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

// Storing the sum in a volatile keeps the compiler from dropping the sampling as unused work.
volatile float g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    content::SMapObjectMotionTable table;
    content::SMapObjectMotionRecord slide;
    slide.pingPong = true;
    slide.duration = 2.0f;
    slide.pause = 1.0f;
    slide.velocity = {100.0f, 0.0f, 0.0f};
    content::SMapObjectMotionRecord swing;
    swing.duration = 1.0f;
    swing.spin = {0.0f, 90.0f, 0.0f};
    swing.swingAmplitude = 30.0f;
    // Two records are written, so 0 and 1 name them while -1 and 5 match neither. The second seed
    // holds the same content with the plain flag set.
    table.modelRecords = {-1, 0, 1, 5};
    table.records = {slide, swing};
    content::SMapObjectMotionTable plain = table;
    plain.plain = true;
    return {content::WriteMapObjectMotionTable(table), content::WriteMapObjectMotionTable(plain)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    if (LoadMotionTable(GetPool(1), input.data(), static_cast<std::uint32_t>(input.size())) == 0) return;
    float sum = 0.0f;
    for (int step = 0; step < 4; ++step) {
        StepMotionClocks(0.75f);
        // The bound is inclusive, so one model past the table is asked for as well; a model
        // without a record gives null and is skipped.
        for (std::uint32_t model = 0; model <= GetMotionTable().modelCount; ++model) {
            const std::uint8_t* record = FindMotion(model);
            if (record == nullptr) continue;
            // The samplers take the clock's time divided by 60: a clock at 90 is sampled at 1.5.
            const float t = FindMotionClock(record)->time / 60.0f;
            float offset[4];
            float spin[3];
            float swing[16];
            SampleTranslation(t, record, offset);
            SampleSpin(t, record, spin);
            SampleSwing(t, record, swing);
            sum += offset[0] + spin[1] + swing[5];
        }
    }
    // Released by the same pointer it was loaded from, while the input is still alive, so the next
    // input starts without this table.
    ReleaseMotionTable(input.data());
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(map_object_motion_table, Seeds, Run)
