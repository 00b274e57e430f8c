#include "engine/scene/model_data.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/scene/loader_heap_fixture.h"
#include "tools/content/pool_file_writer.h"

namespace {

class ModelDataTest : public CLoaderHeapFixture {};

TEST_F(ModelDataTest, PartsAreCheckedChunkByChunk) {
    const std::vector<std::uint8_t> part = content::WriteModelPart(3);
    zuno::CModelData* model =
        zuno::LoadModelDataFromMemory(part.data(), static_cast<std::uint32_t>(part.size()), &heap);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetChunkCount(), 3u);
    EXPECT_EQ(model->firstMaterialFlags, 0u);
    EXPECT_EQ(model->Release(), 0);

    const struct {
        std::string what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"magic", 0, 0x47314D5E},
        {"version", 4, 0x30303337},
        {"first chunk past the bytes", 12, 4096},
        {"first chunk inside the header", 12, 8},
        {"more chunks than bytes", 20, 4},
        {"chunk size below its head", 32, 8},
        {"chunk size past the bytes", 32, 4096},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bad = part;
        PutU32(bad, c.at, c.value);
        EXPECT_EQ(zuno::LoadModelDataFromMemory(bad.data(), static_cast<std::uint32_t>(bad.size()), &heap),
                  nullptr)
            << c.what;
    }
}

}  // namespace
