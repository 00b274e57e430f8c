// "GT1G" texture files: the input loaded through the engine's loader onto the headless device, once
// whole and once with a level dropped and a size limit, and released.
#include <cstdlib>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "tests/fuzz/support/fuzz_engine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/texture_writer.h"

namespace {

// Builds a square image for the seeds: one exponent serves for width and height, so a log2Size of
// 3 gives 8 by 8 texels. Kind 2 alone also gets a depth exponent of 1, which is two slices.
content::STextureImage Image(std::uint32_t kind, std::uint32_t format, std::uint32_t log2Size,
                             std::uint32_t levels) {
    content::STextureImage image;
    image.kind = kind;
    image.format = format;
    image.log2Width = log2Size;
    image.log2Height = log2Size;
    image.log2Depth = kind == 2 ? 1 : 0;
    image.levels = levels;
    // The data size is worked out from the fields above, so they must be set before this line.
    image.levelData.assign(content::TextureLevelDataSize(image), 0x3C);
    return image;
}

std::vector<fuzz::Bytes> Seeds() {
    content::STextureImage blocks = Image(0, 8, 3, 2);
    blocks.attributes = {{1, {1, 2}}, {2, {}}};
    content::STextureImage extended = Image(1, 1, 2, 3);
    extended.extensionFlag = 1;
    extended.mipLodBias = 0.5f;
    extended.srgb = 1;
    return {content::WriteTextureFile("0200", {Image(0, 1, 3, 4)}),
            content::WriteTextureFile("0500", {blocks, Image(2, 15, 2, 2)}),
            content::WriteTextureFile("1600", {extended, Image(0, 6, 4, 5)}, 40)};
}

void Run(fuzz::Input input) {
    zuno::CDX9GraphicsDevice* device = fuzz::EngineDevice();
    // The first pass drops no level and sets the highest possible limit; the second drops one
    // level and limits the size to 2. Each pass opens its own stream, so both read from the first
    // byte.
    for (const auto& [drop, largest] : {std::pair{0u, 0xFFFFFFFFu}, std::pair{1u, 2u}}) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
        zuno::S_TEXTURE_LOAD_FAILURE failure{};
        // A null context is an accepted result, since most mutated inputs are not valid textures.
        if (zuno::CDX9TexContext* context =
                device->CreateTextureFromStream(&stream, drop, largest, &failure)) {
            context->Release();
        }
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(texture, Seeds, Run)
