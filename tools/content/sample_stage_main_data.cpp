#include "tools/content/sample_stage.h"

#include "tools/content/stage_file_writer.h"

namespace content {

// No sections yet: the stage builds an empty navigation grid and nothing else from it.
std::vector<std::uint8_t> SampleStageMainData() {
    return WriteSectionFile({});
}

}  // namespace content
