/*
 * Builds effect shaders from generated shader files and checks which C++ type comes back, which
 * calls reach an accessory, and what stays allocated after a failure. The fixture makes a device
 * and a state manager before each test. A test then gets its shader from Make, which reads an
 * image in memory, or from LoadGameEffectShader, which goes through the file read manager and a
 * written archive. A test that keeps its shader stores it in the shader member, and TearDown
 * releases it ahead of the manager and the device.
 */
#include "game/camera/effect_shader.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_state_manager.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

namespace {

// An accessory that counts the hooks its shader runs.
struct SHookCounts {
    int ends = 0;
    int applies = 0;
    int effectParameters = 0;
    // Starts at -1 so that a recorded kind, such as the 6 passed below, can't be confused with no
    // call at all.
    std::int32_t lastKind = -1;
};

class CCountingAccessory : public zuno::CShaderAccessory {
public:
    explicit CCountingAccessory(SHookCounts* counts) : counts(counts) {}
    void End(zuno::CShader*) override { ++counts->ends; }
    void Apply(zuno::CShader*) override { ++counts->applies; }
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD*, zuno::CDX9TexContext*,
                            zuno::CShader*) override {
        ++counts->effectParameters;
        counts->lastKind = kind;
    }

private:
    SHookCounts* counts;
};

// Each accessory it creates gets a pointer to the creator's own counts, so a test reads the
// results from the creator and needs no access to the accessory inside the shader.
class CCountingCreator : public zuno::CShaderAccessoryCreator {
public:
    CCountingCreator() : zuno::CShaderAccessoryCreator("GameFxCount") {}
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        // Create builds the object in place in a buffer it is handed, so the size must be that of
        // the derived class, with its counts pointer, and not of the base.
        return sizeof(CCountingAccessory);
    }
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        return ::new (buffer) CCountingAccessory(&counts);
    }
    // Mutable because Create is const yet has to hand out a writable pointer to it.
    mutable SHookCounts counts;
};

class GameEffectShaderTest : public CArchiveFixture {
protected:
    GameEffectShaderTest() : CArchiveFixture("ges_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        // The fatal asserts here stop SetUp at the first failure and leave the later pointers
        // null, which TearDown checks for.
        ASSERT_TRUE(device->ResetDevice(&display, true));
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
    }

    // Releases in the reverse order of creation. The shader is unbound first, so the manager no
    // longer has it as its current shader when the reference is given up. The adapter is reset
    // last, after the device has been released.
    void TearDown() override {
        if (shader != nullptr) {
            manager->BindShader(nullptr);
            shader->Release();
        }
        if (manager != nullptr) manager->Release();
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
        d3d9::ResetAdapterForTest();
    }

    // Runs the file through its byte form, so the reader is tested on what the writer produces.
    // Both the image and the stream live only for this call.
    CGameEffectShader* Make(const content::SShaderFile& file) {
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return CGameEffectShader::Create(device, &stream, GetPool(1));
    }

    static content::SShaderFile WithCounter() {
        content::SShaderFile file = content::SampleEffectShaderFile();
        // The name has to equal the one CCountingCreator passes to its base, or the file's
        // accessory and the creator don't match.
        file.accessories.push_back({"GameFxCount", 0, {}});
        return file;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    CGameEffectShader* shader = nullptr;
};

TEST_F(GameEffectShaderTest, ArchiveWithoutAccessoriesGivesPlainEffectShader) {
    shader = Make(content::SampleEffectShaderFile());
    ASSERT_NE(shader, nullptr);
    // The decorator type appears only when the file lists accessories; the cast tells the two
    // types apart at run time.
    EXPECT_EQ(dynamic_cast<zuno::CShaderDecorator<CGameEffectShader>*>(shader), nullptr);
    EXPECT_EQ(shader->FindAccessory("GameFxCount"), nullptr);
    EXPECT_EQ(shader->FindAccessory(""), nullptr);
    EXPECT_GT(GetPool(1)->BytesInUseByTag(6), 0) << "the shader block carries tag 6";
}

TEST_F(GameEffectShaderTest, AccessoriesFollowTheShadersHooks) {
    // Constructed before Make runs, so that a creator of this name exists when the file's
    // accessory is built.
    CCountingCreator creator;
    shader = Make(WithCounter());
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(dynamic_cast<zuno::CShaderDecorator<CGameEffectShader>*>(shader), nullptr);
    EXPECT_NE(shader->FindAccessory("GameFxCount"), nullptr);
    // A leading part of the real name must not match: the lookup compares whole names.
    EXPECT_EQ(shader->FindAccessory("GameFx"), nullptr);

    // Cleared first, because the check after End proves something only if the three bits were off
    // before it.
    shader->flags &= ~(zuno::CShader::kFlagRebindTextures | zuno::CShader::kFlagCheckLayout |
                       zuno::CShader::kFlagRegistersRebuilt);
    shader->End();
    EXPECT_EQ(creator.counts.ends, 1);
    const std::uint32_t rebuilt = zuno::CShader::kFlagRebindTextures | zuno::CShader::kFlagCheckLayout |
                                  zuno::CShader::kFlagRegistersRebuilt;
    EXPECT_EQ(shader->flags & rebuilt, rebuilt) << "the next draw binds textures and registers again";

    shader->SetEffectParameter(6, nullptr, nullptr);
    EXPECT_EQ(creator.counts.effectParameters, 1);
    EXPECT_EQ(creator.counts.lastKind, 6);

    // A parameter block chosen outside a commit does not reach the accessories.
    shader->SelectParameterBlock(0);
    EXPECT_EQ(creator.counts.applies, 0);
}

TEST_F(GameEffectShaderTest, ArchiveThatIsNoShaderArchiveGivesNone) {
    std::vector<std::uint8_t> image = content::WriteShaderFile(content::SampleEffectShaderFile());
    // Flipping all eight bits guarantees that the first byte differs from the written one,
    // whatever its value was.
    image[0] ^= 0xFF;
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    // Taken after the image and stream exist and just before the call, so any difference
    // afterwards is memory the failed Create kept.
    const std::int32_t before = GetPool(1)->BytesInUse();
    EXPECT_EQ(CGameEffectShader::Create(device, &stream, GetPool(1)), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
}

TEST_F(GameEffectShaderTest, ManagersShaderComesFromItsArchiveWithTheLayoutCheckOn) {
    content::ArchiveContent archives;
    archives[content::kSampleEffectShaderId] = {content::WriteShaderFile(content::SampleEffectShaderFile())};
    ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // Measured once the manager exists, so its own standing allocations are part of the baseline
    // and only the loaded image could raise the count.
    const std::int32_t files = GetFileReadManager()->GetDefaultAllocator()->BytesInUse();
    shader = LoadGameEffectShader(device, GetPool(1));
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->optionWord & zuno::CZUNOEffectShaderBase::kOptionLayoutCheck, 0u);
    EXPECT_FALSE(shader->vertexLayoutMask.Empty()) << "the layout was checked";
    EXPECT_EQ(GetFileReadManager()->GetDefaultAllocator()->BytesInUse(), files) << "the archive image is freed";
}

TEST_F(GameEffectShaderTest, WithoutItsArchiveTheManagersShaderIsNotMade) {
    // An empty archive set is still written and the manager is still created, so the null result
    // comes from the absent shader entry and not from an absent manager.
    ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), {}));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    EXPECT_EQ(LoadGameEffectShader(device, GetPool(1)), nullptr);
}

}  // namespace
