// A scene file of any bytes: each stream found lies inside the file, and every pass of every stream whose
// header parses walks only records inside its section.
#include <cstdlib>

#include "game/scene/event_command_stream.h"
#include "game/scene/event_scene.h"
#include "game/scene/event_scene_files.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/event_scene_writer.h"

namespace {

// The file is split into at most three stream spans, and each one found is parsed by its own
// reader and run in three ways. One scene object serves all the streams of a run, so what one pass
// leaves in it is seen by the next.
std::vector<fuzz::Bytes> Seeds() {
    using namespace content;
    const SEventRecordSpec first[] = {AtTimeRecord(0), {200, {IntOperand(1), ShortOperand(2)}}, AtTimeRecord(240),
                                      EndSceneRecord()};
    const SEventRecordSpec second[] = {AtTimeRecord(0), {30, {IntOperand(0), FloatOperand(1.0f)}},
                                       {120, {IntOperand(1)}}, {12345, {IntOperand(9), IntOperand(0)}}};
    const std::vector<fuzz::Bytes> streams{WriteEventStream(first, 1), WriteEventStream(second)};
    return {WriteEventSceneFile(streams), WriteEventSceneFile({}), fuzz::Bytes(4)};
}

// Every call binds a new command stream to the same reader, so each way of running starts from a
// reset stream and not where the last one stopped.
void RunPasses(CEventStreamReader& reader, CEventScene& scene, int which) {
    CEventCommandStream stream;
    stream.Reset();
    stream.Bind(&reader, &scene, nullptr);
    switch (which) {
        case 0:
            stream.RunSetupPass();
            // Frames go 0, 37, 74 up to 370, so playback has to catch up on records between steps:
            // the seed's record at 240 falls between frames 222 and 259.
            for (std::int32_t frame = 0; frame < 400; frame += 37) {
                stream.Play(frame);
                stream.Advance();
            }
            break;
        case 1:
            stream.Skip();
            stream.PostSkip();
            break;
        default:
            stream.RunImmediatePass();
            break;
    }
    // A cursor equal to the end is allowed, as it stands just past the last record; a null one
    // means there is no position to check.
    if (stream.cursor != nullptr && (stream.cursor < reader.image || stream.cursor > reader.end)) std::abort();
}

void Run(fuzz::Input input) {
    const fuzz::Bytes file(input.begin(), input.end());
    SSceneStreamSpan spans[3];
    LocateSceneStreams(file.data(), static_cast<std::uint32_t>(file.size()), spans);
    CEventScene scene;
    for (const SSceneStreamSpan& span : spans) {
        if (span.data == nullptr) continue;
        if (span.data < file.data() || span.data + span.size > file.data() + file.size()) std::abort();
        CEventStreamReader reader;
        reader.image = span.data;
        reader.imageSize = span.size;
        // A stream whose header is refused is skipped, since the passes rely on what Parse set up.
        if (reader.Parse() == 0) continue;
        for (int which = 0; which < 3; ++which) RunPasses(reader, scene, which);
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(event_scene_file, Seeds, Run)
