/*
 * Tests how shader creation turns an archive into a shader object within a single heap block,
 * either the plain class or a decorator with its accessories stored behind it. Each test writes a
 * file description to an image, reads it back and creates a shader from it. Creation consumes one
 * archive reference whether it succeeds or refuses, and tests that hold a second one prove this
 * when their last Release returns 0. Accessory creators are not passed in but matched by name, so
 * they must be constructed before the shader is created. The counting heap shows whether anything
 * was left behind.
 */
#include "engine/render/shader_creation.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/render/fur_util_shader.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/standard_shader.h"
#include "engine/render/twinkle_eye_shader.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

// An accessory of a set size that may offer an extra table.
class CSizedAccessory : public zuno::CShaderAccessory {
public:
    explicit CSizedAccessory(zuno::CShaderParameterTable* offered) : offered(offered) {}
    zuno::CShaderParameterTable* GetExtraParameterTable(zuno::IMemoryAllocator*) override {
        // Counted per accessory, so a test can tell at which one the asking stopped.
        ++asked;
        return offered;
    }
    zuno::CShaderParameterTable* offered;
    int asked = 0;
};
// The creators whose Create is reached here announce 48 bytes, and the object is constructed in
// that storage; a larger one would run past it.
static_assert(sizeof(CSizedAccessory) <= 48);

// Announces whatever size and parameter count it was given, without measuring anything, so a test
// can claim sums near the integer limit without needing the memory.
class CSizedCreator : public zuno::CShaderAccessoryCreator {
public:
    CSizedCreator(const char* name, std::int32_t size, std::int32_t parameters = 0)
        : CShaderAccessoryCreator(name), size(size), parameters(parameters) {}
    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD&) const override { return parameters; }
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const override { return size; }
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        // The offered table is read at this moment, so a test may set it after constructing the
        // creator but must do so before creating the shader.
        return ::new (buffer) CSizedAccessory(offered);
    }
    std::int32_t size;
    std::int32_t parameters;
    zuno::CShaderParameterTable* offered = nullptr;
};

class ShaderCreationTest : public ShaderConstantsTest {
protected:
    void TearDown() override {
        // Runs after the test body, so shaders and tables made on the heap must have been
        // destroyed or released by then.
        EXPECT_EQ(heap.BytesInUse(), 0) << "the heap holds blocks after the test";
        ShaderConstantsTest::TearDown();
    }

    static content::SShaderFile File(const std::vector<std::string>& accessories, std::uint32_t flags = 0) {
        content::SShaderFile file;
        file.blockSize = 8;
        // The leading 1 is the byte a test looks for through the shader's current block.
        file.blocks = {{1, 0, 0, 0, 0, 0, 0, 0}};
        // Repeating a name yields several accessories from the same creator, which the overflow
        // and table tests depend on.
        for (const std::string& name : accessories) file.accessories.push_back({name, flags, {{"Count", 3}}});
        return file;
    }

    // The archive with one reference for the test besides the one the creation consumes.
    zuno::CShaderFile* Archive(const content::SShaderFile& file) {
        zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
        // A refused image passes through as null, for the test to assert on.
        if (archive != nullptr) archive->AddRef();
        return archive;
    }

    CFailingAllocator heap{1 << 20};
};

TEST_F(ShaderCreationTest, AnArchiveWithoutAccessoriesMakesThePlainClassInOneBlock) {
    zuno::CShaderFile* archive = Archive(File({}));
    ASSERT_NE(archive, nullptr);
    zuno::CStandardShader* shader = zuno::CreateShader<zuno::CStandardShader>(device, archive, &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(dynamic_cast<zuno::CShaderDecorator<zuno::CStandardShader>*>(shader), nullptr);
    EXPECT_EQ(heap.CountUsedBlocks(), 1);
    // Reading gives one reference and Archive adds the second; the one creation consumed now
    // belongs to the shader, so the total stays 2 until Destroy.
    EXPECT_EQ(archive->GetRefCount(), 2) << "the test's and the shader's";
    EXPECT_EQ(shader->parameterTables[0], nullptr) << "no parameters, no table";
    ASSERT_NE(shader->currentBlock, nullptr);
    EXPECT_EQ(shader->currentBlock[0], 1);
    shader->Destroy();
    EXPECT_EQ(archive->Release(), 0);
}

TEST_F(ShaderCreationTest, OneAccessoryOf48BytesMakesTheDecoratorWithItsStorageBehindTheObject) {
    CSizedCreator creator("Sized", 48, 2);
    zuno::CShaderFile* archive = Archive(File({"Sized"}));
    ASSERT_NE(archive, nullptr);
    using TDecorated = zuno::CShaderDecorator<zuno::CTwinkleEyeShader>;
    auto* shader =
        dynamic_cast<TDecorated*>(zuno::CreateShader<zuno::CTwinkleEyeShader>(device, archive, &heap));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(shader->accessories),
              reinterpret_cast<std::uint8_t*>(shader) + TDecorated::AccessoryStorageOffset());
    EXPECT_EQ(shader->accessories->next, nullptr);
    EXPECT_EQ(shader->flags & zuno::kShaderFlagAccessoriesApplied, 0u);
    ASSERT_NE(shader->parameterTables[0], nullptr);
    // The creator announces 2 parameters on top of the class's 3, but entryCount covers only
    // entries that were really described, so it stays at 3 and not 5.
    EXPECT_EQ(shader->parameterTables[0]->entryCount, 3u) << "no entries were described for the accessory";
    EXPECT_EQ(heap.CountUsedBlocks(), 1);
    shader->Destroy();
    EXPECT_EQ(archive->Release(), 0);
}

TEST_F(ShaderCreationTest, ClassesTakeTheirOwnParameterCounts) {
    struct SCase {
        const char* name;
        // Lambdas without captures convert to this pointer type, and their explicit return type
        // turns each class pointer into the common base.
        zuno::CShader* (*create)(zuno::CDX9GraphicsDevice*, zuno::CShaderFile*, zuno::IMemoryAllocator*);
        std::uint32_t parameters;
    };
    const SCase cases[] = {
        {"eye",
         [](auto d, auto a, auto h) -> zuno::CShader* {
             return zuno::CreateShader<zuno::CTwinkleEyeShader>(d, a, h);
         },
         3},
        {"translucent eye",
         [](auto d, auto a, auto h) -> zuno::CShader* {
             return zuno::CreateShader<zuno::CTwinkleEyeTranslucenceShader>(d, a, h);
         },
         5},
        {"fur",
         [](auto d, auto a, auto h) -> zuno::CShader* {
             return zuno::CreateShader<zuno::CFurUtilShader>(d, a, h);
         },
         14},
        {"PBR standard",
         [](auto d, auto a, auto h) -> zuno::CShader* {
             return zuno::CreateShader<zuno::CPhysicallyBasedStandardShader>(d, a, h);
         },
         4},
        {"PBR fur",
         [](auto d, auto a, auto h) -> zuno::CShader* {
             return zuno::CreateShader<zuno::CPhysicallyBasedFurShader>(d, a, h);
         },
         18},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No second reference is taken here, so the shader holds the only one and Destroy lets the
        // archive go with it.
        zuno::CShader* shader =
            c.create(device, ReadShaderArchive(content::WriteShaderFile(File({}))), &heap);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->parameterTables[0], nullptr);
        EXPECT_EQ(shader->parameterTables[0]->entryCount, c.parameters);
        shader->Destroy();
    }
}

TEST_F(ShaderCreationTest, RefusedArchivesLeaveNothingAndConsumeTheCallersReference) {
    // Two of these add up to 4294967166, beyond the int32 limit of 2147483647, although one size
    // alone still fits.
    CSizedCreator huge("Huge", INT32_MAX - 64);
    // Here the size is small and the count is what overflows: twice 2147483646 is 4294967292.
    CSizedCreator many("Many", 16, INT32_MAX - 1);
    struct SCase {
        const char* name;
        content::SShaderFile file;
    };
    const SCase cases[] = {
        {"a required accessory without creator", File({"Missing"}, zuno::kAccessoryRequired)},
        {"accessory sizes whose sum overflows", File({"Huge", "Huge"})},
        {"parameter counts whose sum overflows", File({"Many", "Many"})},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        zuno::CShaderFile* archive = Archive(c.file);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(zuno::CreateShader<zuno::CStandardShader>(device, archive, &heap), nullptr);
        EXPECT_EQ(heap.CountUsedBlocks(), 0);
        // Reaching 0 proves that the refused creation dropped its reference; had it kept it, 1
        // would be left.
        EXPECT_EQ(archive->Release(), 0);
    }
    // An optional accessory without creator is left out: the plain class.
    zuno::CShader* shader = zuno::CreateShader<zuno::CStandardShader>(
        device, ReadShaderArchive(content::WriteShaderFile(File({"Missing"}))), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(dynamic_cast<zuno::CShaderDecorator<zuno::CStandardShader>*>(shader), nullptr);
    shader->Destroy();
}

TEST_F(ShaderCreationTest, AFailedAllocationReleasesTheArchive) {
    zuno::CShaderFile* archive = Archive(File({}));
    ASSERT_NE(archive, nullptr);
    // Armed only after the archive has been read. The archive comes from the system's allocator,
    // so the request that fails is the creation's own.
    heap.FailRequest(1);
    EXPECT_EQ(zuno::CreateShader<zuno::CStandardShader>(device, archive, &heap), nullptr);
    heap.FailRequest(0);
    EXPECT_EQ(archive->Release(), 0);
}

TEST_F(ShaderCreationTest, AtMostFourOfferedTablesAreKeptAndTheFifthEndsTheAsking) {
    CSizedCreator creator("Offer", 48);
    // An empty table is enough, since only the pointer is compared.
    zuno::CShaderParameterTable* table = zuno::CShaderParameterTable::Create(&heap, nullptr, 0);
    ASSERT_NE(table, nullptr);
    creator.offered = table;
    zuno::CShaderFile* archive = Archive(File({"Offer", "Offer", "Offer", "Offer", "Offer", "Offer"}));
    ASSERT_NE(archive, nullptr);
    auto* shader = dynamic_cast<zuno::CShaderDecorator<zuno::CStandardShader>*>(
        zuno::CreateShader<zuno::CStandardShader>(device, archive, &heap));
    ASSERT_NE(shader, nullptr);
    std::vector<int> asked;
    for (zuno::CShaderAccessory* a = shader->accessories; a != nullptr; a = a->next)
        asked.push_back(static_cast<CSizedAccessory*>(a)->asked);
    // The first four offers fill the four extra places. The fifth accessory is still asked, but
    // its table finds no room and that ends the loop, so the sixth keeps a count of 0.
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 1, 1, 1, 0}));
    // Extra tables start at index 1, because index 0 is for the class's own parameters.
    for (std::int32_t t = 1; t <= zuno::CShader::kMaxExtraTables; ++t)
        EXPECT_EQ(shader->parameterTables[t], table);
    shader->Destroy();
    EXPECT_EQ(archive->Release(), 0);
    // The table lives on the test's heap, so the test's own reference has to go before TearDown
    // checks for bytes in use.
    table->Release();
}

TEST_F(ShaderCreationTest, LoadShaderReadsTheStreamAndRefusesAnotherTag) {
    std::vector<std::uint8_t> image = content::WriteShaderFile(File({}));
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    zuno::CShader* shader = zuno::LoadShader<zuno::CStandardShader>(device, &stream, &heap);
    ASSERT_NE(shader, nullptr);
    shader->Destroy();

    // Overwrites just the four tag bytes at the start of an image that loaded a moment ago, so the
    // tag is the sole reason for the refusal.
    std::memcpy(image.data(), "QMWE", 4);
    // The first load has read the stream, so the changed image is handed over afresh.
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_EQ(zuno::LoadShader<zuno::CStandardShader>(device, &stream, &heap), nullptr);
    EXPECT_EQ(heap.CountUsedBlocks(), 0);
}

}  // namespace
}  // namespace zuno_test
