// The two texture settings applied to textures made from file images.
#include "app/texture_settings.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/system_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/texture_writer.h"

namespace {

constexpr std::uint32_t kA8R8G8B8 = 1;
constexpr d3d9::DWORD kMagAnisotropic = d3d9::D3DPTFILTERCAPS_MAGFANISOTROPIC;
constexpr d3d9::DWORD kMinAnisotropic = d3d9::D3DPTFILTERCAPS_MINFANISOTROPIC;

// Two 8 x 8 images of four levels.
std::vector<std::uint8_t> TextureFile() {
    content::STextureImage image;
    image.format = kA8R8G8B8;
    // Sizes are given as powers of two: 3 means 8 pixels, and the chain 8, 4, 2, 1 makes the four
    // levels.
    image.log2Width = 3;
    image.log2Height = 3;
    image.levels = 4;
    // The data size is computed from the fields above, so they have to be filled in first.
    image.levelData.assign(content::TextureLevelDataSize(image), 0x5A);
    return content::WriteTextureFile("0600", {image, image});
}

// Creates a device, because textures are made on it, and keeps a copy of the global SystemSettings
// so that values changed by a test do not reach the next one.
class TextureSettingsTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        // Earlier tests of this program may leave the adapter failing on purpose.
        d3d9::ResetAdapterForTest();
        GraphicsDeviceTest::SetUp();
        ASSERT_NE(MakeDevice(), nullptr);
        saved = SystemSettings;
        ResetAppWindow();
    }
    void TearDown() override {
        SystemSettings = saved;
        ResetAppWindow();
        GraphicsDeviceTest::TearDown();
    }

    CSystemSettings saved{};
};

TEST_F(TextureSettingsTest, MipLevelDropsTopLevelsOfEveryImage) {
    struct SCase {
        std::uint32_t mipLevel;
        std::uint32_t extra;
        std::uint16_t width;
        std::uint32_t levels;
    };
    const std::vector<std::uint8_t> file = TextureFile();
    // The setting and the caller's extra add up: 2 and 1 skip three levels, which leaves a single
    // level 1 pixel wide. A setting of 3 skips nothing, so the texture keeps its width of 8 and
    // its four levels.
    for (const SCase& c : {SCase{0, 0, 8, 4}, SCase{1, 0, 4, 3}, SCase{2, 0, 2, 2}, SCase{2, 1, 1, 1},
                           SCase{0, 2, 2, 2}, SCase{3, 0, 8, 4}}) {
        SystemSettings.values[kSettingMipLevel] = c.mipLevel;
        zuno::CDX9TexContext* texture =
            CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), c.extra);
        ASSERT_NE(texture, nullptr) << c.mipLevel << "+" << c.extra;
        ASSERT_EQ(texture->GetRecordCount(), 2u);
        for (std::uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(texture->GetRecord(i)->width, c.width) << c.mipLevel << "+" << c.extra;
            EXPECT_EQ(texture->GetRecord(i)->GetLevelCount(), c.levels) << c.mipLevel << "+" << c.extra;
        }
        // The caller owns the returned texture and gives it back on each pass.
        texture->Release();
    }
}

TEST_F(TextureSettingsTest, TexFilterRewritesTheFilterWords) {
    struct SCase {
        std::uint32_t setting;
        d3d9::DWORD caps;
        std::uint16_t filter;
    };
    const std::vector<std::uint8_t> file = TextureFile();
    // With setting 0 the lowest hex digit is 2 when the adapter has the magnifying capability and
    // 1 otherwise, and the middle digit follows the minifying one in the same way. Setting 1 gives
    // 0x211 and setting 2 gives 0x011 even with both capabilities, while 3 behaves like 0.
    for (const SCase& c : {SCase{0, kMagAnisotropic | kMinAnisotropic, 0x222},
                           SCase{0, kMinAnisotropic, 0x221}, SCase{0, kMagAnisotropic, 0x212},
                           SCase{0, 0, 0x211}, SCase{1, kMagAnisotropic | kMinAnisotropic, 0x211},
                           SCase{2, kMagAnisotropic | kMinAnisotropic, 0x011},
                           SCase{3, kMagAnisotropic | kMinAnisotropic, 0x222}}) {
        SystemSettings.values[kSettingTexFilter] = c.setting;
        // Creation reads the capabilities from the app window, so they have to be in place before
        // the call.
        GetAppWindow().deviceCaps.TextureFilterCaps = c.caps;
        zuno::CDX9TexContext* texture =
            CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0);
        ASSERT_NE(texture, nullptr);
        for (std::uint32_t i = 0; i < texture->GetRecordCount(); ++i) {
            EXPECT_EQ(texture->GetRecord(i)->sampler.filterWord, c.filter) << c.setting << " caps " << c.caps;
        }
        // Bits 12-15 belong to someone else.
        texture->GetRecord(0)->sampler.filterWord = 0xA000;
        // The low twelve bits were just cleared and must be written afresh, so a filter of 0x222
        // gives 0xA222.
        ApplyTextureFilterSetting(texture);
        EXPECT_EQ(texture->GetRecord(0)->sampler.filterWord, 0xA000 | c.filter);
        texture->Release();
    }
}

TEST_F(TextureSettingsTest, BadImageGivesNoTexture) {
    std::vector<std::uint8_t> file = TextureFile();
    // Keeps the start of the file but cuts off image data that it promises.
    file.resize(file.size() / 2);
    EXPECT_EQ(CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0), nullptr);
    EXPECT_EQ(CreateTextureFromFileImage(nullptr, 0, 0), nullptr);
    ApplyTextureFilterSetting(nullptr);
}

// A plain TEST without the fixture, so no device is created. The file itself is valid, which
// leaves the missing device as the reason for the null.
TEST(TextureSettingsNoDeviceTest, NoDeviceGivesNoTexture) {
    const std::vector<std::uint8_t> file = TextureFile();
    EXPECT_EQ(CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0), nullptr);
}

}  // namespace
