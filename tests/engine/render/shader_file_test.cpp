// Shader archives written by the content writer and read back: what the reader accepts, what it refuses
// whatever the file says, the pass index and the device check of the program models.
#include "engine/render/shader_file.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_shader.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/engine/core/file_system_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zuno::S_SHADER_FILE_HEADER;

// The bytes are copied into a local struct because a byte vector gives no promise that a header
// may be read in place. The image must still hold a whole header, so a case that cuts the image
// below that size must not call this afterwards.
S_SHADER_FILE_HEADER HeaderOf(const Bytes& image) {
    S_SHADER_FILE_HEADER h;
    std::memcpy(&h, image.data(), sizeof(h));
    return h;
}

// The counterpart of HeaderOf: the header bytes are overwritten in place and the image keeps its
// length, so a size field can be made to disagree with the bytes really present.
void SetHeader(Bytes* image, const S_SHADER_FILE_HEADER& h) {
    std::memcpy(image->data(), &h, sizeof(h));
}

// The width of T decides how many bytes change, so callers spell the type out. Put<std::int16_t>
// at the start of a pass record replaces the vertex program index and leaves the pixel index two
// bytes further on alone, while a plain int literal would overwrite both.
template <class T>
void Put(Bytes* image, std::size_t at, T value) {
    std::memcpy(image->data() + at, &value, sizeof(value));
}

// Where the stage archive keeps its first binding description (the first pass record names it).
std::uint32_t FirstBindingOffset(const Bytes& image) {
    // A pass record starts with two 16-bit program indices, so the binding offset sits at byte 4.
    // It counts from the start of the image and is read from the image as it stands, so it has to
    // be fetched before a case damages that field.
    std::uint32_t offset;
    std::memcpy(&offset, image.data() + HeaderOf(image).passTableOffset + 4, 4);
    return offset;
}

// Unlike the binding offset, an accessory offset counts from the start of its own table, which is
// why the table's position is added to the value read.
std::uint32_t FirstAccessoryEntry(const Bytes& image) {
    const std::uint32_t table = HeaderOf(image).accessoryTableOffset;
    std::uint32_t offset;
    std::memcpy(&offset, image.data() + table, 4);
    return table + offset;
}

class ShaderFileTest : public ShaderConstantsTest {};

// One edit of a good archive and the verdict expected from the reader. The edit works on raw
// bytes, so it can break the contents as well as the length.
struct SDamage {
    const char* what;
    std::function<void(Bytes*)> change;
    bool accepted;
};

TEST_F(ShaderFileTest, TheReaderAcceptsOnlyWhatIsWithinItsParts) {
    const Bytes stage = content::WriteShaderFile(content::SampleShaderFile(content::kSampleStageShaderId));
    // Turns an edit of the header struct into an edit of the image: read, change, write back. The
    // edit is captured by value because the returned lambda outlives this call's parameter.
    const auto header = [](std::function<void(S_SHADER_FILE_HEADER&)> edit) {
        return [edit](Bytes* image) {
            S_SHADER_FILE_HEADER h = HeaderOf(*image);
            edit(h);
            SetHeader(image, h);
        };
    };
    // In the binding cases, + 4 steps over the description's head, which starts with the 16-bit
    // entry count, to its first entry. Within the entry the code is at 0, the sampler word at 4,
    // the register word at 6 and the name offset at 8. Accepted neighbours such as slot 55 beside
    // slot 56, or sampler word 64 beside 65, pin down where a limit lies, so a check that is too
    // strict fails here as well as one that is too loose.
    const SDamage cases[] = {
        {"as written", [](Bytes*) {}, true},
        {"wrong magic", header([](S_SHADER_FILE_HEADER& h) { h.magic = zuno::ShaderFourCC("QMWE"); }), false},
        {"version 7111", header([](S_SHADER_FILE_HEADER& h) { h.version = zuno::ShaderFourCC("7111"); }),
         false},
        {"version 7109", header([](S_SHADER_FILE_HEADER& h) { h.version = zuno::ShaderFourCC("7109"); }),
         false},
        {"resident part of exactly the header", header([](S_SHADER_FILE_HEADER& h) {
             // The file size is adjusted along with the resident size, so the two parts still add
             // up and the refusal has to come from the resident size itself.
             h.residentSize = 184;
             h.fileSize = 184 + h.programSize;
         }),
         false},
        {"sizes that do not add up", header([](S_SHADER_FILE_HEADER& h) { ++h.fileSize; }), false},
        {"sizes that add up only in 32 bits", header([](S_SHADER_FILE_HEADER& h) {
             // The two parts sum to 0xFFFFFFFF + 0x11 = 0x100000010, whose low 32 bits are the
             // 0x10 stored as the file size. A sum taken in 32 bits would find the sizes
             // consistent, so the check has to be made in a wider type.
             h.programSize = 0xFFFFFFFFu - h.residentSize + 0x11;
             h.fileSize = 0x10;
         }),
         false},
        {"short header", [](Bytes* image) { image->resize(100); }, false},
        {"short resident part", [](Bytes* image) { image->resize(HeaderOf(*image).residentSize - 1); },
         false},
        {"short program part", [](Bytes* image) { image->pop_back(); }, false},
        {"target word 1 with mask bit 35", header([](S_SHADER_FILE_HEADER& h) {
             // Mask bit 35 and target word 1 exclude each other, while the cases below show that
             // either is accepted without the other.
             h.targetWord = 1;
             // The one is widened to 64 bits before the shift, since shifting a 32-bit int by 35
             // is undefined.
             h.builtInConstantMask |= std::uint64_t{1} << 35;
         }),
         false},
        {"target word 1 without mask bit 35", header([](S_SHADER_FILE_HEADER& h) { h.targetWord = 1; }),
         true},
        {"target word 2 with mask bit 35", header([](S_SHADER_FILE_HEADER& h) {
             h.targetWord = 2;
             h.builtInConstantMask |= std::uint64_t{1} << 35;
         }),
         true},
        {"variant table past the resident part",
         header([](S_SHADER_FILE_HEADER& h) { h.axisCounts[4] = 0x10000000; }), false},
        {"a block size without blocks", header([](S_SHADER_FILE_HEADER& h) {
             // With no blocks the table would take no room whatever the block size, so a bounds
             // check alone would let this through. The reader must refuse the mismatch between
             // count and size.
             h.blockCount = 0;
             h.blockSize = 4;
         }),
         false},
        {"a block size near 2^32 without blocks", header([](S_SHADER_FILE_HEADER& h) {
             h.blockCount = 0;
             // So close to 2^32 that adding 8 or more wraps round to a small number in 32 bits.
             // Such a size must be refused before any arithmetic makes it look harmless.
             h.blockSize = 0xFFFFFFF8u;
         }),
         false},
        {"pass table too large for its counts",
         header([](S_SHADER_FILE_HEADER& h) { h.passCount = 0x40000000; }), false},
        {"pass naming a vertex program past the directory",
         [](Bytes* image) { Put<std::int16_t>(image, HeaderOf(*image).passTableOffset, 1); }, false},
        {"pass naming a pixel program past the directory",
         [](Bytes* image) { Put<std::int16_t>(image, HeaderOf(*image).passTableOffset + 2, 2); }, false},
        {"binding description past the resident part",
         [](Bytes* image) { Put<std::uint32_t>(image, HeaderOf(*image).passTableOffset + 4, 0xFFFFF0); },
         false},
        {"binding description with too many entries",
         [](Bytes* image) { Put<std::uint16_t>(image, FirstBindingOffset(*image), 0xFFFF); }, false},
        {"binding name past the resident part",
         [](Bytes* image) { Put<std::uint32_t>(image, FirstBindingOffset(*image) + 4 + 8, 0xFFFFFF); },
         false},
        {"binding name without its NUL",
         [](Bytes* image) {
             // The name starts on the last resident byte, which is still a valid position, and
             // that byte is then made non-zero. The offset passes a range check, and only a search
             // for the terminator inside the resident part finds the error.
             const S_SHADER_FILE_HEADER h = HeaderOf(*image);
             Put<std::uint32_t>(image, FirstBindingOffset(*image) + 4 + 8, h.residentSize - 1);
             (*image)[h.residentSize - 1] = 'x';
         },
         false},
        {"binding code of slot 56",
         [](Bytes* image) { Put<std::uint16_t>(image, FirstBindingOffset(*image) + 4, 0x38); }, false},
        {"binding code of slot 55",
         [](Bytes* image) { Put<std::uint16_t>(image, FirstBindingOffset(*image) + 4, 0x37); }, true},
        {"sampler word 16",
         [](Bytes* image) { Put<std::int16_t>(image, FirstBindingOffset(*image) + 4 + 4, 16); }, false},
        {"sampler word 64 (stage 0)",
         [](Bytes* image) { Put<std::int16_t>(image, FirstBindingOffset(*image) + 4 + 4, 64); }, true},
        {"sampler word 65 (stage -1)",
         [](Bytes* image) { Put<std::int16_t>(image, FirstBindingOffset(*image) + 4 + 4, 65); }, false},
        {"register word 8",
         [](Bytes* image) { Put<std::int16_t>(image, FirstBindingOffset(*image) + 4 + 6, 8); }, false},
        {"program past the program part",
         [](Bytes* image) {
             // Program offsets count from the start of the program part, so an offset equal to its
             // size is the first one out of range.
             const S_SHADER_FILE_HEADER h = HeaderOf(*image);
             Put<std::uint32_t>(image, h.vertexDirectoryOffset, h.programSize);
         },
         false},
        {"accessory entry past the resident part",
         [](Bytes* image) { Put<std::uint32_t>(image, HeaderOf(*image).accessoryTableOffset, 0xFFFFF0); },
         false},
        {"accessory with too many options",
         [](Bytes* image) { Put<std::uint32_t>(image, FirstAccessoryEntry(*image) + 8, 0x1FFFFFFF); }, false},
        {"technique name past the resident part",
         header([](S_SHADER_FILE_HEADER& h) { h.techniqueNameOffset = h.residentSize; }), false},
        {"technique name inside the header",
         header([](S_SHADER_FILE_HEADER& h) { h.techniqueNameOffset = 4; }), false},
        {"technique name on a binding's name",
         [](Bytes* image) {
             // The technique name is pointed at a string that a binding already uses. Both offsets
             // count from the start of the image, so the value can be copied as it is, and the
             // reader has to allow two owners of one string.
             std::uint32_t name;
             std::memcpy(&name, image->data() + FirstBindingOffset(*image) + 4 + 8, 4);
             Put<std::uint32_t>(image, offsetof(S_SHADER_FILE_HEADER, techniqueNameOffset), name);
         },
         true},
        {"accessory name without its NUL",
         [](Bytes* image) {
             // The name follows three 32-bit words of the entry, hence + 12. Everything from there
             // to the end of the resident part is filled, because clearing just the name's own NUL
             // would let the string run on to some later zero byte and still count as terminated.
             const S_SHADER_FILE_HEADER h = HeaderOf(*image);
             std::memset(image->data() + FirstAccessoryEntry(*image) + 12, 'x',
                         h.residentSize - FirstAccessoryEntry(*image) - 12);
         },
         false},
    };
    for (const SDamage& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damage from one does not carry over into the next.
        Bytes image = stage;
        c.change(&image);
        zuno::CShaderFile* archive = ReadShaderArchive(image);
        // EXPECT rather than ASSERT, so one wrong verdict does not hide the cases after it.
        EXPECT_EQ(archive != nullptr, c.accepted);
        if (archive != nullptr) {
            // The caller receives the single reference, so one Release must destroy the archive.
            // The memory check below depends on that.
            EXPECT_EQ(archive->GetRefCount(), 1);
            archive->Release();
        }
        // Checked after a refusal as well as after a release: a reader that gives up halfway has
        // to return what it had already allocated under this tag.
        EXPECT_EQ(system->GetAllocator()->BytesInUseByTag(6), 0) << "nothing kept";
    }
}

TEST_F(ShaderFileTest, RecordsOfEveryAxisRoundTrip) {
    // Zero covers empty tables, one a single record, and three shows that the step from one record
    // to the next is right.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(n);
        content::SShaderFile file;
        for (std::size_t i = 0; i < n; ++i) {
            // Counting from one keeps the record contents different from zeroed memory, so a
            // record that was not copied cannot pass as equal.
            const auto v = static_cast<std::uint32_t>(i + 1);
            file.lightRecords.push_back({v, {v, 2 * v, 0, 1}, v, {v, 0}, v, v, v, 0});
            file.featureRecords.push_back(0x100 * v);
            file.skinRecords.push_back({v, v + 1, v + 2, v + 3});
            file.materialRecords.push_back({v, 0x11 * v});
            // Elements left out of the braces are zero-initialised, so the comparison of all 40
            // bytes below has defined values to work with.
            file.textureRecords.push_back({v, v, {{0, static_cast<std::uint16_t>(v)}, {1, 2}}});
            // Negated as a signed int before narrowing: v = 3 becomes -3 and must come back with
            // its sign.
            file.levelRecords.push_back({{static_cast<std::int8_t>(-static_cast<int>(v)), 1, 2}, 0});
        }
        // The accessories do not depend on n, so they are found behind tables of different
        // lengths. The second one carries both a flag and an option, and looking it up also
        // requires getting past the first.
        file.accessories = {{"LightMap", 0, {}}, {"PatternMap", zuno::kAccessoryRequired, {{"MapType", 3}}}};
        zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
        ASSERT_NE(archive, nullptr);
        for (std::uint32_t axis = 0; axis < zuno::kShaderAxisCount; ++axis)
            EXPECT_EQ(archive->AxisCount(axis), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // The lengths are the record sizes in the archive: 48, 4, 16, 8, 40 and 4 bytes for
            // axes 0 to 5. The writer's structs are compared byte for byte, so their layout has to
            // match the stored one. A change to a record type must be followed here.
            EXPECT_EQ(std::memcmp(archive->AxisRecord(0, i), &file.lightRecords[i], 48), 0);
            EXPECT_EQ(std::memcmp(archive->AxisRecord(1, i), &file.featureRecords[i], 4), 0);
            EXPECT_EQ(std::memcmp(archive->AxisRecord(2, i), &file.skinRecords[i], 16), 0);
            EXPECT_EQ(std::memcmp(archive->AxisRecord(3, i), &file.materialRecords[i], 8), 0);
            EXPECT_EQ(std::memcmp(archive->AxisRecord(4, i), &file.textureRecords[i], 40), 0);
            EXPECT_EQ(std::memcmp(archive->AxisRecord(5, i), &file.levelRecords[i], 4), 0);
        }
        // The index one past the last gives null. With n = 0 that is index 0, so an empty axis has
        // no record at all, although it still counts as one position when pass records are
        // indexed.
        EXPECT_EQ(archive->AxisRecord(0, static_cast<std::uint32_t>(n)), nullptr);
        const zuno::S_SHADER_ACCESSORY_HEAD* pattern = archive->Accessory(1);
        ASSERT_NE(pattern, nullptr);
        EXPECT_STREQ(zuno::CShaderFile::AccessoryName(pattern), "PatternMap");
        // The hash is not part of the writer's input here, so it must have been derived from the
        // name with the same function the engine uses for lookups.
        EXPECT_EQ(pattern->nameHash, zuno::HashAccessoryName("PatternMap"));
        EXPECT_EQ(pattern->flags, zuno::kAccessoryRequired);
        ASSERT_EQ(pattern->parameterCount, 1u);
        EXPECT_EQ(zuno::CShaderFile::AccessoryOptions(pattern)[0].nameHash,
                  zuno::HashAccessoryName("MapType"));
        EXPECT_EQ(zuno::CShaderFile::AccessoryOptions(pattern)[0].value, 3u);
        EXPECT_EQ(archive->Accessory(2), nullptr);
        archive->Release();
    }
}

TEST_F(ShaderFileTest, TheTechniqueNameAndContentVersionRoundTrip) {
    content::SShaderFile file;
    zuno::CShaderFile* unnamed = ReadShaderArchive(content::WriteShaderFile(file));
    ASSERT_NE(unnamed, nullptr);
    // An archive without a technique name answers with an empty string rather than null, so
    // callers can compare the result directly.
    EXPECT_STREQ(unnamed->TechniqueName(), "");
    unnamed->Release();
    file.techniqueName = "TerrainRtt2";
    file.contentVersion = zuno::ShaderFourCC("1000");
    zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
    ASSERT_NE(archive, nullptr);
    EXPECT_STREQ(archive->TechniqueName(), "TerrainRtt2");
    EXPECT_EQ(archive->Header().contentVersion, zuno::ShaderFourCC("1000"));
    archive->Release();
}

TEST_F(ShaderFileTest, PassRecordsAreIndexedWithEmptyTablesCountingAsOne) {
    content::SShaderFile file;
    // Only the number of records matters to the index, so their contents stay at the defaults.
    file.lightRecords.resize(2);
    file.skinRecords.resize(3);
    file.levelRecords.resize(2);
    file.blockSize = 4;
    // The blocks list just their first byte although the block size is 4, and the check on
    // Block(1) below reads only that byte.
    file.blocks = {{1}, {2}};
    file.passCount = 2;
    zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
    ASSERT_NE(archive, nullptr);
    // Later records are measured from this one, so the pointer difference is the index in records.
    // For light 1, skin 2, level 1 and block 1 the steps are 1 x 3 + 2 = 5, 5 x 2 + 1 = 11, 11 x 2
    // + 1 = 23 and 23 x 2 = 46. That is the first of the last pair among 2 x 3 x 2 x 2 x 2 = 48
    // records.
    const zuno::S_SHADER_PASS_RECORD* first = archive->GetPassRecord(0, 0, 0, 0, 0, 0, 0);
    // ((((((a x 1 + b) x 3 + c) x 1 + d) x 1 + e) x 2 + f) x 2 + p) x 2
    EXPECT_EQ(archive->GetPassRecord(1, 0, 2, 0, 0, 1, 1) - first, ((((1 * 3 + 2) * 2 + 1) * 2 + 1) * 2));
    EXPECT_EQ(archive->GetPassRecord(0, 1, 0, 0, 0, 0, 0), nullptr) << "B is empty: only index 0";
    EXPECT_EQ(archive->GetPassRecord(2, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(archive->Block(1)[0], 2);
    EXPECT_EQ(archive->Block(2), nullptr);
    archive->Release();

    zuno::CShaderFile* bare = MaskArchive(0);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(bare->GetPassRecord(0, 0, 0, 0, 0, 0, 0), nullptr) << "N records per block without any table";
    bare->Release();
}

TEST_F(ShaderFileTest, ProgramsComeFromTheDirectoryUntilThePartIsFreed) {
    zuno::CShaderFile* archive =
        ReadShaderArchive(content::WriteShaderFile(content::SampleShaderFile(content::kSampleStageShaderId)));
    ASSERT_NE(archive, nullptr);
    zuno::CDX9HLPixelShader* pixel = archive->CreatePixelProgram(device, 1);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(archive->CreatePixelProgram(device, 2), nullptr) << "past the directory";
    // Dropping the program part ends program creation but leaves the archive usable. The pixel
    // shader made before is kept across this point and released on its own afterwards.
    archive->ReleaseProgramPart();
    EXPECT_FALSE(archive->HasProgramPart());
    EXPECT_EQ(archive->CreateVertexProgram(device, 0), nullptr) << "no program part";
    pixel->Release();
    archive->Release();
}

class StreamedProgramTest : public CFileSystemTest {
protected:
    // The loop releases until no device is registered, so a test that stops at a failed ASSERT
    // leaves none behind. The devices go before the file system fixture is torn down, and the
    // adapter is reset last so that its state does not reach the next test.
    void TearDown() override {
        while (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) device->Release();
        CFileSystemTest::TearDown();
        d3d9::ResetAdapterForTest();
    }
};

TEST_F(StreamedProgramTest, ProgramsAreReadFromTheAttachedFileBehindTheResidentPart) {
    zuno::CFileSystem* files = StartWithData();
    ASSERT_NE(files, nullptr);
    const Bytes image = content::WriteShaderFile(content::SampleShaderFile(content::kSampleStageShaderId));
    {
        // The inner scope closes the stream, which flushes the bytes to disk before the file is
        // opened again below.
        std::ofstream out(folder / "stage.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    std::uint64_t handle = 0;
    ASSERT_EQ(files->Open("DATA:/stage.bin", zuno::kFileAccessRead, 2, &handle, false), 0);
    zuno::CSimpleFileInputStream stream;
    stream.SetHandle(handle);
    zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
    // Only the resident part is loaded here, so there is no program part until the file is
    // attached. This needs the system's allocator but no device yet.
    zuno::CShaderFile* archive = zuno::CShaderFile::ReadResident(&stream, allocator);
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(archive->HasProgramPart());
    // On success the archive takes over the handle, and the test must not close it itself. A
    // second attach is refused rather than replacing the first.
    ASSERT_TRUE(archive->AttachProgramFile(handle, allocator));
    EXPECT_FALSE(archive->AttachProgramFile(handle, allocator)) << "one program source";

    const zuno::S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    // Pixel program 1 comes after program 0 in the program part; only it declares "cAmb".
    zuno::CDX9HLPixelShader* second = archive->CreatePixelProgram(device, 1);
    // Asking for program 0 after program 1 goes backwards in the file, so a read must seek to its
    // own directory offset and cannot simply continue where the last one stopped.
    zuno::CDX9HLPixelShader* first = archive->CreatePixelProgram(device, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    // A handle of 0 means the constant does not exist. The names tell the two programs apart, so a
    // swapped or repeated read would show up here.
    EXPECT_NE(second->GetConstantTable()->GetConstantByName(0, "cAmb"), 0u);
    EXPECT_EQ(first->GetConstantTable()->GetConstantByName(0, "cAmb"), 0u);
    EXPECT_NE(first->GetConstantTable()->GetConstantByName(0, "sPattern"), 0u);
    second->Release();
    first->Release();
    archive->Release();
    // A non-zero result is the failure wanted here: the handle was already closed when the
    // archive's last reference went.
    EXPECT_NE(files->Close(&handle), 0) << "the archive closed the file";
}

class ShaderModelTest : public GraphicsDeviceTest {};

TEST_F(ShaderModelTest, TheDeviceMustReachTheArchivesProgramModels) {
    struct SCase {
        const char* what;
        std::uint32_t vertexVersion;
        std::uint32_t pixelVersion;
        bool extended;
        std::uint32_t vertexCode;
        std::uint32_t pixelCode;
        bool accepted;
    };
    // Code 0 asks for nothing. Each refused case leaves one of the two codes at 0, so the refusal
    // can be traced to the other. Codes 0x11 and 0x10012 depend on the extended capability bits
    // and not on the version alone: the latter is refused even on a 3.0 device without them.
    const SCase cases[] = {
        {"3.0 device, 3.0 archive", 0x300, 0x300, true, 0x20, 0x10020, true},
        {"2.0 device, 3.0 vertex code", 0x200, 0x200, true, 0x20, 0, false},
        {"2.0 device, 3.0 pixel code", 0x200, 0x200, true, 0, 0x1002F, false},
        {"2.0 device, 2.0 codes", 0x200, 0x200, false, 0x10, 0x10010, true},
        {"0x11 without extended caps", 0x200, 0x200, false, 0x11, 0, false},
        {"0x11 with extended caps", 0x200, 0x200, true, 0x11, 0, true},
        {"pixel 0x10012 without extended caps", 0x300, 0x300, false, 0, 0x10012, false},
        {"pixel 1.4 on a 1.1 device", 0x101, 0x101, false, 0, 0x10005, false},
        {"unknown vertex code", 0x300, 0x300, true, 0x21, 0, false},
        {"unknown pixel code", 0x300, 0x300, true, 0, 0x10030, false},
        {"no requirement", 0x101, 0x101, false, 0, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        d3d9::D3DCAPS9 caps = d3d9::GetDefaultCaps();
        // Direct3D 9 marks vertex shader versions with 0xFFFE and pixel shader versions with
        // 0xFFFF in the high word, so 0x300 becomes 0xFFFE0300 and 0xFFFF0300.
        caps.VertexShaderVersion = 0xFFFE0000u + c.vertexVersion;
        caps.PixelShaderVersion = 0xFFFF0000u + c.pixelVersion;
        caps.VS20Caps.Caps = c.extended ? 1 : 0;
        caps.PS20Caps.Caps = c.extended ? 1 : 0;
        // The capabilities have to be in place before the device is made, and the device is
        // released at the end of each round so that the next case gets one with its own set.
        d3d9::SetCapsForTest(caps);
        zuno::CDX9GraphicsDevice* device = MakeDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(zuno::CShader::CheckProgramModels(device, c.vertexCode, c.pixelCode), c.accepted);
        device->Release();
    }
}

}  // namespace
}  // namespace zuno_test
