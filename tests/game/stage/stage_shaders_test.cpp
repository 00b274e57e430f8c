// The stage's shader factories: the plain and the decorated form of each kind, failures that leave nothing
// behind, the cap on accessory tables, the light-map shader's own slots, the archive check and the stage's
// accessory creators with the strain accessory among them.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_texture.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_parameter_table.h"
#include "game/render/strain_accessory.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_sky_shader.h"
#include "tests/game/stage/stage_shader_fixture.h"
#include "tools/content/sample_shaders.h"

namespace {

using Factory =
    std::function<zuno::CShader*(zuno::CDX9GraphicsDevice*, zuno::CShaderFile*, zuno::IMemoryAllocator*)>;

// Ties a factory to the archive description it is run with. The description comes from a function,
// so a test gets a fresh copy on each call and may swap its accessories without touching the next
// case.
struct SKind {
    const char* name;
    Factory create;
    content::SShaderFile (*archive)();
};

// The sample's own accessory list is emptied, so this archive gives the plain form. Tests that
// want the decorated form fill the list themselves.
content::SShaderFile LightMapArchive() {
    content::SShaderFile file = content::SampleShaderFile(content::kSampleStageShaderId);
    file.accessories.clear();
    return file;
}

content::SShaderFile SkyArchive() {
    return content::SampleShaderFile(content::kSampleSkyShaderId);
}

// The factories return different shader classes, so each is wrapped in a lambda that converts the
// result to the base pointer and fits the one function type.
const std::vector<SKind>& Kinds() {
    static const std::vector<SKind> kinds = {
        {"sky", [](auto* d, auto* a, auto* h) -> zuno::CShader* { return CreateStageSkyShader(d, a, h); },
         SkyArchive},
        {"terrain",
         [](auto* d, auto* a, auto* h) -> zuno::CShader* { return CreateStageTerrainShader(d, a, h); },
         content::SampleTerrainShaderFile},
        {"light map",
         [](auto* d, auto* a, auto* h) -> zuno::CShader* { return CreateStageLightMapShader(d, a, h); },
         LightMapArchive},
    };
    return kinds;
}

// Option1 has to be there even though its value is 0: an entry without it makes the whole creation
// fail, as the failure cases below show.
const content::SShaderAccessoryEntry kStrain = {"Strain", 0, {{"Option1", 0}}};

class StageShadersTest : public stage_test::StageShaderTest {
protected:
    void SetUp() override {
        StageShaderTest::SetUp();
        // Archives name their accessories by string, so the creators have to be known before a
        // test calls a factory with an archive that lists any.
        RegisterStageAccessoryCreators();
    }
    void TearDown() override {
        ReleaseStageAccessoryCreators();
        StageShaderTest::TearDown();
    }
};

// Runs each factory twice, without accessories and with the strain accessory alone, and follows
// the archive's reference count through creation and destruction.
TEST_F(StageShadersTest,
       EachKindIsPlainWithoutAccessoriesAndDecoratedWithThemAndTakesOverOneArchiveReference) {
    for (const SKind& kind : Kinds()) {
        for (const bool withStrain : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (withStrain ? " with the strain accessory" : " plain"));
            content::SShaderFile file = kind.archive();
            // The assignment replaces the list instead of adding to it, so strain is the only
            // accessory whatever the sample brought along.
            if (withStrain) file.accessories = {kStrain};
            zuno::CShaderFile* archive = Archive(file);
            ASSERT_NE(archive, nullptr);
            // The factory uses up one reference. Archive gives the first, this call adds a second,
            // and the count is still 2 after creation because the shader keeps the one it was
            // handed and adds none.
            archive->AddRef();
            zuno::CShader* shader = kind.create(device, archive, &heap);
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(shader->refCount, 1);
            EXPECT_EQ(archive->GetRefCount(), 2) << "ours and the shader's";
            zuno::CShaderAccessory* strain = shader->FindAccessory("Strain");
            if (!withStrain) {
                EXPECT_EQ(strain, nullptr);
                EXPECT_EQ(shader->FindAccessory("LightMap"), nullptr);
            } else {
                ASSERT_NE(strain, nullptr);
                // Finding the name is not enough: the cast shows that the strain creator made the
                // object, which the static cast further down relies on.
                EXPECT_NE(dynamic_cast<CStrainAccessory*>(strain), nullptr);
                const zuno::S_SHADER_PARAMETER_DESC_NODE* description =
                    shader->parameterTables[0]->description;
                // The accessory keeps the index it found at creation, and it must match a fresh
                // lookup by name in the shader's own table. The rate sits two entries before the
                // point, so a point at index 9 would mean a rate at 7.
                const std::int32_t point = zuno::FindShaderParameterIndex(description, "vStrainPoint");
                EXPECT_EQ(point,
                          static_cast<CStrainAccessory*>(strain)->Index(CStrainAccessory::kStrainPoint));
                EXPECT_EQ(zuno::FindShaderParameterIndex(description, "fStrainRate"), point - 2);
            }
            // Dropping the last shader reference destroys the shader and gives back its archive
            // reference, which leaves the test's own as the last one.
            Drop(shader);
            EXPECT_EQ(archive->Release(), 0);
        }
    }
}

// Two ways to fail: a creator that refuses its entry, which stops creation although the entry is
// not marked required, and a required name that no creator answers to.
TEST_F(StageShadersTest, AFailedCreationReleasesTheShaderAndTheArchivesReference) {
    struct SCase {
        const char* what;
        content::SShaderAccessoryEntry accessory;
    };
    const SCase cases[] = {
        {"a strain accessory without Option1", {"Strain", 0, {{"Option2", 1}}}},
        {"a required accessory nobody creates", {"NoSuchAccessory", zuno::kAccessoryRequired, {}}},
    };
    for (const SKind& kind : Kinds()) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
            content::SShaderFile file = kind.archive();
            file.accessories = {c.accessory};
            zuno::CShaderFile* archive = Archive(file);
            ASSERT_NE(archive, nullptr);
            // Taken after the archive is loaded, so the comparison below covers just what the
            // factory allocated and has to undo.
            const std::int32_t before = heap.BytesInUse();
            archive->AddRef();
            // A failing factory still uses up the reference it was given, so the count goes from 2
            // back to 1. A caller must not release that reference again.
            EXPECT_EQ(kind.create(device, archive, &heap), nullptr);
            EXPECT_EQ(archive->GetRefCount(), 1);
            EXPECT_EQ(heap.BytesInUse(), before);
            EXPECT_EQ(archive->Release(), 0);
        }
        SCOPED_TRACE(kind.name);
        zuno::CShaderFile* archive = Archive(kind.archive());
        ASSERT_NE(archive, nullptr);
        // No reference is added here, so the factory holds the only one. An archive left alive
        // would show as bytes in use when the fixture checks the heap in TearDown.
        EXPECT_EQ(kind.create(nullptr, archive, &heap), nullptr) << "no device; the archive is released";
    }
}

// The sizes break 32-bit arithmetic in different ways. 0x80000000 is negative when read as signed,
// 0xFFFFFFF8 wraps to a small number once 8 or more is added, and 0x3FFFFFF8 is a valid positive
// size but far larger than the 4 MiB heap. Each must end in a null result with nothing left
// allocated.
TEST_F(StageShadersTest, ABlockSizeTooLargeForOneAllocationMakesNoShader) {
    for (const SKind& kind : Kinds()) {
        for (const std::uint32_t blockSize : {0x80000000u, 0xFFFFFFF8u, 0x3FFFFFF8u}) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(blockSize));
            zuno::CShaderFile* archive = Archive(kind.archive());
            ASSERT_NE(archive, nullptr);
            // Only a file of gigabytes carries such blocks past the archive's check: the size is written in
            // place.
            const_cast<zuno::S_SHADER_FILE_HEADER&>(archive->Header()).blockSize = blockSize;
            const std::int32_t before = heap.BytesInUse();
            archive->AddRef();
            EXPECT_EQ(kind.create(device, archive, &heap), nullptr);
            EXPECT_EQ(heap.BytesInUse(), before);
            EXPECT_EQ(archive->GetRefCount(), 1);
            EXPECT_EQ(archive->Release(), 0);
        }
    }
}

// An accessory whose creation is counted and which offers the test's table when asked for one.
zuno::CShaderParameterTable* g_probeTable = nullptr;
// Counts the calls for an extra table. It is global because the factory makes the probes through
// their creator, so the test holds no pointer to them.
int g_probeAsks = 0;
// The kinds in the order they arrived, across all probes. A test clears it before the calls it
// wants to see.
std::vector<std::int32_t> g_probeKinds;

class CTableProbe : public zuno::CShaderAccessory {
public:
    zuno::CShaderParameterTable* GetExtraParameterTable(zuno::IMemoryAllocator*) override {
        ++g_probeAsks;
        // No reference is added for the caller. The test expects its own Release to reach 0 after
        // the shader is gone, so the shader has to leave the count as it found it. While the
        // global is null, the probe offers no table.
        return g_probeTable;
    }
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD*, zuno::CDX9TexContext*,
                            zuno::CShader*) override {
        g_probeKinds.push_back(kind);
    }
};

// The tests only construct this as a local and hand it to nobody, so construction alone has to
// make entries named TableProbe resolvable. It must therefore exist before the factory is called.
class CTableProbeCreator : public zuno::CShaderAccessoryCreator {
public:
    CTableProbeCreator() : CShaderAccessoryCreator("TableProbe") {}
    // Has to cover the object that Create builds, since the buffer passed there is not checked
    // against the type.
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const override { return sizeof(CTableProbe); }
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        // Placement new: the memory belongs to the caller, and nothing is allocated here that a
        // failed creation would have to free.
        return new (buffer) CTableProbe();
    }
};

// Six probes each offer a table. Four are stored, the fifth offer finds no room and stops the
// loop, and the sixth probe is never asked, so the count ends at 5 and not at 4 or 6.
TEST_F(StageShadersTest, FourAccessoryTablesAreKeptAndNoAccessoryIsAskedAfterTheFifthGiver) {
    static const zuno::S_SHADER_PARAMETER_DESC kOne[] = {{"fProbe", 1, 1, 0}};
    static const zuno::S_SHADER_PARAMETER_DESC_NODE kNode = {nullptr, 0, 1, kOne};
    g_probeTable = zuno::CShaderParameterTable::Create(&heap, &kNode, 0);
    ASSERT_NE(g_probeTable, nullptr);
    g_probeAsks = 0;
    const CTableProbeCreator creator;
    content::SShaderFile file = LightMapArchive();
    file.accessories.assign(6, {"TableProbe", 0, {}});
    // The archive's single reference goes straight to the factory, so there is nothing to release
    // here afterwards.
    CStageLightMapShader* shader = CreateStageLightMapShader(device, Archive(file), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(g_probeAsks, 5) << "the fifth giver ends the asking";
    // Starts at 1 because slot 0 holds the shader's own table.
    for (int t = 1; t <= zuno::CShader::kMaxExtraTables; ++t)
        EXPECT_EQ(shader->parameterTables[t], g_probeTable);
    Drop(shader);
    EXPECT_EQ(g_probeTable->Release(), 0);
    // Probes made by later tests must offer no table instead of this freed one.
    g_probeTable = nullptr;
}

// The slot is the base plus the kind minus 128: base 3 with kind 130 gives 3 + 2 = 5. Kinds below
// 128 fill nothing, and neither does base 10 with kind 134, whose result is 16.
TEST_F(StageShadersTest, LightMapKindsFrom128FillTheSamplerCountedFromTheSamplerBase) {
    struct SCase {
        std::int32_t base;
        std::int32_t kind;
        std::int32_t stage;  // -1: no sampler changes
    };
    const SCase cases[] = {{0, 130, 2}, {3, 130, 5}, {0, 128, 0}, {0, 127, -1}, {0, 6, -1}, {10, 134, -1}};
    const zuno::S_TEXTURE_RECORD texture{};
    for (const SCase& c : cases) {
        SCOPED_TRACE("base " + std::to_string(c.base) + ", kind " + std::to_string(c.kind));
        // A new shader for each case, so a texture set by an earlier one cannot satisfy or spoil
        // the check.
        CStageLightMapShader* shader = CreateStageLightMapShader(device, Archive(LightMapArchive()), &heap);
        ASSERT_NE(shader, nullptr);
        shader->materialSamplerCount = c.base;
        shader->SetEffectParameter(c.kind, &texture, nullptr);
        // Every stage is compared, so a texture written to a wrong slot fails as surely as a
        // missing one.
        for (std::int32_t stage = 0; stage < zuno::CShader::kSamplerStages; ++stage)
            EXPECT_EQ(shader->stageTextures[stage], stage == c.stage ? &texture : nullptr)
                << "stage " << stage;
        Drop(shader);
    }
}

// Kind 130 with base 1 lands in slot 1 + 2 = 3 and still reaches the accessory. Kind 7 is below
// the shader's own range and reaches the accessory all the same.
TEST_F(StageShadersTest, TheDecoratedLightMapShaderHandsEveryKindOnToItsAccessoriesAfterItsOwn) {
    content::SShaderFile file = LightMapArchive();
    file.accessories = {{"TableProbe", 0, {}}};
    const CTableProbeCreator creator;
    CStageLightMapShader* shader = CreateStageLightMapShader(device, Archive(file), &heap);
    ASSERT_NE(shader, nullptr);
    // Cleared after creation, so only the two calls below are recorded.
    g_probeKinds.clear();
    const zuno::S_TEXTURE_RECORD texture{};
    shader->materialSamplerCount = 1;
    shader->SetEffectParameter(130, &texture, nullptr);
    shader->SetEffectParameter(7, &texture, nullptr);
    EXPECT_EQ(shader->stageTextures[3], &texture);
    EXPECT_EQ(g_probeKinds, (std::vector<std::int32_t>{130, 7}));
    Drop(shader);
}

// Uses the decorated form, so the set-up is seen to run there too. The inline source is checked
// beside the value because a zero alone could also be an entry that was never set.
TEST_F(StageShadersTest, LightMapSetUpClearsTheCoordinatesFlagAndZeroesParameterOne) {
    content::SShaderFile file = LightMapArchive();
    file.accessories = {kStrain};
    CStageLightMapShader* shader = CreateStageLightMapShader(device, Archive(file), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->flags & zuno::CShader::kFlagCoordinates, 0u);
    const zuno::S_SHADER_PARAMETER_ENTRY& radial = shader->parameterTables[0]->Entry(1);
    EXPECT_EQ(radial.source, zuno::kShaderSourceInline) << "the value was set";
    EXPECT_EQ(radial.value.floats[0], 0.0f);
    Drop(shader);
}

// The pairs differ in the second word, then in the first, so neither may be skipped. Two zero keys
// agree like any other equal pair.
TEST_F(StageShadersTest, LightMapBlocksAgreeOnlyWhenBothKeyWordsAreEqual) {
    CStageLightMapShader* shader = CreateStageLightMapShader(device, Archive(LightMapArchive()), &heap);
    ASSERT_NE(shader, nullptr);
    struct SCase {
        std::uint32_t a[2];
        std::uint32_t b[2];
        bool compatible;
    };
    const SCase cases[] = {
        {{1, 2}, {1, 2}, true}, {{1, 2}, {1, 3}, false}, {{0, 2}, {1, 2}, false}, {{0, 0}, {0, 0}, true}};
    for (const SCase& c : cases) {
        EXPECT_EQ(shader->IsParameterBlockCompatible(reinterpret_cast<const std::uint8_t*>(c.a),
                                                     reinterpret_cast<const std::uint8_t*>(c.b)),
                  c.compatible)
            << c.a[0] << "," << c.a[1] << " / " << c.b[0] << "," << c.b[1];
    }
    Drop(shader);
}

TEST_F(StageShadersTest, OnlyAnArchiveThatBeginsWithItsMagicIsRead) {
    const std::vector<std::uint8_t> good = content::WriteShaderFile(SkyArchive());
    zuno::CShaderFile* archive =
        ReadStageShaderArchive(good.data(), static_cast<std::uint32_t>(good.size()), &heap);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->Release(), 0);
    std::vector<std::uint8_t> other = good;
    other[0] = 'X';
    EXPECT_EQ(ReadStageShaderArchive(other.data(), static_cast<std::uint32_t>(other.size()), &heap), nullptr);
    // The buffer still holds the whole valid archive, so only the size passed in can make this
    // call and the next one fail. The reader must not look past it.
    EXPECT_EQ(ReadStageShaderArchive(good.data(), 3, &heap), nullptr);
    EXPECT_EQ(ReadStageShaderArchive(good.data(), 64, &heap), nullptr) << "cut inside the header";
}

TEST_F(StageShadersTest, TheCreatorsRegisterOnceAndTheirReleaseTakesThemAway) {
    content::SShaderFile file = LightMapArchive();
    // Each entry is required, so a single missing creator is enough to make the creation fail.
    file.accessories = {{"Strain", zuno::kAccessoryRequired, {{"Option1", 0}}},
                        {"EnvMap",
                         zuno::kAccessoryRequired,
                         {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}, {"RGBS", 0}}},
                        {"Billboard", zuno::kAccessoryRequired, {{"Type", 0}, {"S3D", 0}}},
                        {"EmiMap", zuno::kAccessoryRequired, {}}};
    const auto made = [&]() {
        // The factory uses up the archive's reference whether it succeeds or not, so this helper
        // leaves nothing behind in either case.
        CStageLightMapShader* shader = CreateStageLightMapShader(device, Archive(file), &heap);
        Drop(shader);
        return shader != nullptr;
    };
    // SetUp has registered already, so this is the second call, and the one release below has to
    // undo both.
    RegisterStageAccessoryCreators();
    EXPECT_TRUE(AreStageAccessoryCreatorsRegistered());
    EXPECT_TRUE(made());
    ReleaseStageAccessoryCreators();
    EXPECT_FALSE(AreStageAccessoryCreatorsRegistered());
    EXPECT_FALSE(made()) << "a second registration made no second set that would outlive the release";
    // Shows that registering works again after a release, and leaves the creators in place for
    // TearDown to release.
    RegisterStageAccessoryCreators();
    EXPECT_TRUE(made());
}

}  // namespace
