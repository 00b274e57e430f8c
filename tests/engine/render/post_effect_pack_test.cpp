// Post-effect files written by the content writer and read back: the tables in both versions, the use
// lists, the names, and every index or size the reader must refuse whatever the file says.
#include "engine/render/post_effect_pack.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/render/post_effect_param_hash.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tools/content/post_effect_writer.h"

namespace zuno_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using content::SPostEffectFile;
using zuno::CPostEffectPack;

// Loads one image and keeps everything a test needs afterwards. Programs are read from the stream
// after the tables, so pack and stream have to stay together, and the image is a member so that
// the buffer handed to the stream lives as long as the stream.
struct SLoad {
    CPostEffectPack pack;
    zuno::CByteArrayInputStream stream;
    Bytes image;
    bool ok = false;

    // Read runs in the constructor and its result is only stored. Tests for refused files look at
    // ok; the others print the pack's error when it is false.
    explicit SLoad(Bytes bytes) : image(std::move(bytes)) {
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        ok = pack.Read(stream);
    }
};

class PostEffectPackVersions : public ::testing::TestWithParam<bool> {};

// Runs once for each file version with the same expectations, so a difference in layout between
// "3000" and "4000" must be gone once the pack is loaded.
TEST_P(PostEffectPackVersions, TablesRoundTrip) {
    SLoad load(content::WritePostEffectFile(SmallPostEffect(GetParam())));
    ASSERT_TRUE(load.ok) << load.pack.GetError().what;
    const CPostEffectPack& pack = load.pack;
    ASSERT_EQ(pack.GetParams().size(), 2u);
    EXPECT_STREQ(pack.GetName(pack.GetParams()[0].nameOffset), "g_vColor");
    // Names come back as offsets into the name area together with a hash. Comparing with the hash
    // function itself checks that writer and reader agree on it without fixing a number here.
    EXPECT_EQ(pack.GetParams()[0].nameHash, zuno::HashPostEffectParamName("g_vColor"));
    EXPECT_EQ(pack.GetParams()[0].registerWord, 4);
    EXPECT_EQ(pack.GetParams()[1].semanticHash, zuno::HashPostEffectParamName("SAMPLE_OFFSETS"));
    float color[4];
    std::memcpy(color, pack.GetValue(0), sizeof(color));
    EXPECT_EQ(color[0], 0.5f);
    EXPECT_EQ(color[3], 1.0f);
    EXPECT_EQ(pack.GetTextures()[0].semanticHash, zuno::HashPostEffectParamName("INPUT_SCENE"));
    EXPECT_EQ(pack.GetTextures()[1].targetDesc, 0);
    EXPECT_EQ(pack.GetTargetDescs()[0].widthScale, 0.5f);
    EXPECT_STREQ(pack.GetName(pack.GetSamplerNames()[1].nameOffset), "sWorkSampler");
    EXPECT_EQ(pack.GetSamplerStates()[1].texture, 1u);
    const auto& desc = pack.GetPassDescs()[0];
    EXPECT_STREQ(pack.GetName(desc.functorNameOffset), "PostEffectFunctorDefault");
    // A negative margin must come back negative, which fails if the 16-bit field is widened
    // without its sign.
    EXPECT_EQ(desc.outputMarginX, -4);
    EXPECT_EQ(desc.clearColor, 0xFF102030u);
    EXPECT_EQ(pack.GetPassDescs()[1].arguments[0], 0.5f);
    EXPECT_EQ(pack.GetPassDescs()[1].samplingParam, 1u);
    EXPECT_EQ(pack.GetBlends()[1].blendWord, 0x1234u);
    EXPECT_EQ(pack.GetBlends()[1].alphaFunc, 4u);
    EXPECT_EQ(pack.GetPasses()[1].pixelProgram, 1u);

    // The use lists turn the masks around: the file says for each parameter which passes use it,
    // the pack says for each pass which parameters it uses. Parameter 0 is used by both passes and
    // parameter 1 by the second only, hence {0} and {0, 1}.
    ASSERT_EQ(pack.GetPassUses().size(), 2u);
    EXPECT_EQ(pack.GetPassUses()[0].params, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(pack.GetPassUses()[1].params, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(pack.GetPassUses()[0].samplers, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(pack.GetPassUses()[1].samplers, (std::vector<std::uint16_t>{1}));

    // The program code lies behind the tables and is read in file order: both pixel programs, then
    // the vertex record. Reading the record first would take a pixel program's bytes for its head.
    std::vector<std::uint8_t> code;
    ASSERT_TRUE(load.pack.ReadPixelProgram(load.stream, 0, &code));
    EXPECT_EQ(code, Bytes(24, 0xAA));
    ASSERT_TRUE(load.pack.ReadPixelProgram(load.stream, 1, &code));
    EXPECT_EQ(code, Bytes(40, 0xBB));
    zuno::S_POST_EFFECT_VS_RECORD head{};
    ASSERT_TRUE(load.pack.ReadVertexRecordHead(load.stream, 0, &head));
    EXPECT_EQ(head.kind, 4u);
    EXPECT_EQ(head.codeSize, 32u);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, PostEffectPackVersions, ::testing::Values(false, true));

// A technique of 32 passes whose parameter is used by every other pass and whose sampler by the
// first and last: the "3000" masks widened on load give the "4000" file's lists.
TEST(PostEffectPack, Version3000MasksWidenToTheSameUseLists) {
    // Builds the same content for either version, so that any difference between the two packs
    // comes from the way the masks were stored and widened.
    auto make = [](bool version3000) {
        SPostEffectFile f = SmallPostEffect(version3000);
        // Technique 0 keeps passes 0 and 1; technique 1 starts at pass 2 and fills a whole 32-bit
        // mask word. That puts its last pass on bit 31, the edge of what one word can say.
        f.techniques = {{{}, 0, 2}, {{}, 2, 32}};
        f.passes.resize(34, {0, 0, 0xFFFF});
        // Masks are stored technique by technique: entries 0 and 1 are the two parameters in
        // technique 0, entries 2 and 3 the same two in technique 1. Bits count from the
        // technique's own first pass, so bit 0 of entry 2 is pass 2 of the file.
        f.paramMasks = {{0x3, 0, 0}, {0x2, 0, 0}, {0x55555555, 0, 0}, {0, 0, 0}};
        f.samplerMasks = {{0x1, 0, 0}, {0x2, 0, 0}, {0x80000001, 0, 0}, {0xFFFFFFFF, 0, 0}};
        return f;
    };
    SLoad old(content::WritePostEffectFile(make(true)));
    SLoad current(content::WritePostEffectFile(make(false)));
    ASSERT_TRUE(old.ok) << old.pack.GetError().what;
    ASSERT_TRUE(current.ok) << current.pack.GetError().what;
    ASSERT_EQ(old.pack.GetPassUses().size(), 34u);
    for (std::size_t pass = 0; pass < 34; ++pass) {
        EXPECT_EQ(old.pack.GetPassUses()[pass].params, current.pack.GetPassUses()[pass].params) << pass;
        EXPECT_EQ(old.pack.GetPassUses()[pass].samplers, current.pack.GetPassUses()[pass].samplers) << pass;
    }
    // Traced from 0x55555555: pass 2 is bit 0, which is set, and pass 3 is bit 1, which is not.
    // Pass 33 is bit 31, set in both sampler masks of the technique, 0x80000001 and 0xFFFFFFFF.
    EXPECT_EQ(current.pack.GetPassUses()[2].params, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(current.pack.GetPassUses()[3].params, (std::vector<std::uint16_t>{}));
    EXPECT_EQ(current.pack.GetPassUses()[33].samplers, (std::vector<std::uint16_t>{0, 1}));
    // Widening fills the upper words with zero; anything else there would name passes the
    // technique does not have.
    EXPECT_EQ(old.pack.GetParamMasks()[2].masks[1], 0u);
}

TEST(PostEffectPack, NameOffsetsAtOrPastTheNameAreaReadAsNoName) {
    SLoad load(content::WritePostEffectFile(SmallPostEffect(false)));
    ASSERT_TRUE(load.ok);
    // The last byte of the area is still a valid offset, and the size itself is the first one that
    // is not. The largest 32-bit value checks that the comparison does not wrap around.
    const std::uint32_t size = load.pack.GetHeader().nameAreaSize;
    EXPECT_NE(load.pack.GetName(size - 1), nullptr);
    EXPECT_EQ(load.pack.GetName(size), nullptr);
    EXPECT_EQ(load.pack.GetName(0xFFFFFFFF), nullptr);
}

// One way to spoil a file that otherwise loads. The name is printed when the reader accepts it.
struct SBadCase {
    const char* name;
    std::function<void(SPostEffectFile&)> change;
};

TEST(PostEffectPack, RefusesIndexesAndSizesOutsideTheirTables) {
    // Each change takes the smallest step out of range where there is one: with two textures the
    // first bad index is 2, with one target description it is 1. The input target uses 0xFFFE
    // because 0xFFFF means that there is none.
    const SBadCase cases[] = {
        {"sampler texture", [](SPostEffectFile& f) { f.samplers[1].state.texture = 2; }},
        {"texture target", [](SPostEffectFile& f) { f.textures[1].targetDesc = 1; }},
        {"pass description", [](SPostEffectFile& f) { f.passes[1].passDesc = 2; }},
        {"pixel program", [](SPostEffectFile& f) { f.passes[1].pixelProgram = 2; }},
        {"vertex program", [](SPostEffectFile& f) { f.passes[0].vertexProgram = 1; }},
        {"output target", [](SPostEffectFile& f) { f.passDescs[0].desc.outputTarget = 2; }},
        {"input target", [](SPostEffectFile& f) { f.passDescs[1].desc.inputTarget = 0xFFFE; }},
        {"technique past passes", [](SPostEffectFile& f) { f.techniques[0].passCount = 3; }},
        {"second technique",
         [](SPostEffectFile& f) {
             // Pass 1 already belongs to technique 0. The mask tables grow to 2 techniques times 2
             // entries, so that they are complete and only the overlapping pass range can be the
             // reason for the refusal.
             f.techniques.push_back({{}, 1, 1});
             f.paramMasks.resize(4);
             f.samplerMasks.resize(4);
         }},
        {"sampling parameter", [](SPostEffectFile& f) { f.passDescs[1].desc.samplingParam = 2; }},
        {"sampling over 256", [](SPostEffectFile& f) { f.params[1].value.resize(260); }},
    };
    for (const SBadCase& c : cases) {
        // Every case starts from a fresh file, so that changes do not add up and a refusal can be
        // put down to the one change.
        SPostEffectFile f = SmallPostEffect(false);
        c.change(f);
        SLoad load(content::WritePostEffectFile(f));
        EXPECT_FALSE(load.ok) << c.name;
    }
}

// Header fields patched in the written image: counts and offsets the stream cannot hold.
TEST(PostEffectPack, RefusesHeadersThatDoNotMatchTheStream) {
    // A field to overwrite: its byte offset in the image, the new value and its size in bytes.
    // Width 0 marks the case whose offset has to be worked out from the image.
    struct SPatch {
        const char* name;
        std::uint32_t at;
        std::uint32_t value;
        int width;
    };
    const Bytes good = content::WritePostEffectFile(SmallPostEffect(false));
    std::uint32_t dataEnd;
    // The header stores the end of the data block at byte 84. It is read from the image, so the
    // test keeps working when the small effect changes its size.
    std::memcpy(&dataEnd, good.data() + 84, 4);
    const SPatch patches[] = {
        {"magic", 0, 0x4B50535E, 4},
        {"version", 4, 0x30303035, 4},
        {"data offset", 16, 96, 4},
        {"data end before start", 84, 50, 4},
        {"data end past stream", 84, 0x7FFFFF00, 4},
        {"parameter count", 52, 900, 2},
        {"technique count", 60, 40, 2},
        {"name area", 88, dataEnd, 4},
        {"value offset past raw area", 0, 0, 0},  // patched below
    };
    for (const SPatch& p : patches) {
        Bytes image = good;
        if (p.width == 4) std::memcpy(image.data() + p.at, &p.value, 4);
        // The counts are 16-bit fields, so only two bytes are written. Four would also overwrite
        // the next field, and the file might then be refused for that instead.
        if (p.width == 2) {
            const auto v = static_cast<std::uint16_t>(p.value);
            std::memcpy(image.data() + p.at, &v, 2);
        }
        // The parameter records follow the 100-byte header and the name area, whose size stands at
        // byte 88. Their place therefore depends on the names and cannot be in the table above.
        if (p.width == 0) {
            std::uint32_t nameSize;
            std::memcpy(&nameSize, image.data() + 88, 4);
            const std::uint32_t valueOffset = 100 + nameSize + 40;  // parameter 0's value offset
            const std::uint32_t past = 65;  // 16 bytes at 65 end past the 80-byte area
            std::memcpy(image.data() + valueOffset, &past, 4);
        }
        SLoad load(image);
        EXPECT_FALSE(load.ok) << p.name;
    }
}

TEST(PostEffectPack, EveryTruncationOfTheBlockFails) {
    const Bytes good = content::WritePostEffectFile(SmallPostEffect(true));
    std::uint32_t dataEnd;
    std::memcpy(&dataEnd, good.data() + 84, 4);
    // Stops one byte short of the block's end. The programs behind it are read later, so a cut
    // there is not a matter for Read and is tested separately.
    for (std::uint32_t size = 0; size < dataEnd; ++size) {
        SLoad load(Bytes(good.begin(), good.begin() + size));
        EXPECT_FALSE(load.ok) << size;
    }
}

TEST(PostEffectPack, ProgramHeadsOutsideTheirRangesFail) {
    struct SCase {
        std::uint32_t kind;
        std::uint32_t classIndex;
        bool ok;
    };
    // Kind 4 passes and 5 does not. For the class index 0, 8 and 256 pass, while 9, 255 and 257 do
    // not, so the valid values have a gap and a single upper bound would not be enough.
    const SCase cases[] = {{4, 0, true},  {0, 8, true},    {3, 256, true}, {5, 0, false},
                           {4, 9, false}, {4, 255, false}, {4, 257, false}};
    for (const SCase& c : cases) {
        SPostEffectFile f = SmallPostEffect(false);
        f.vertexRecords[0].kind = c.kind;
        f.vertexRecords[0].classIndex = c.classIndex;
        SLoad load(content::WritePostEffectFile(f));
        // The tables are fine in every case, so loading succeeds. The record's head is checked
        // only when it is read, after the two pixel programs that lie in front of it.
        ASSERT_TRUE(load.ok);
        std::vector<std::uint8_t> code;
        ASSERT_TRUE(load.pack.ReadPixelProgram(load.stream, 0, &code));
        ASSERT_TRUE(load.pack.ReadPixelProgram(load.stream, 1, &code));
        zuno::S_POST_EFFECT_VS_RECORD head{};
        EXPECT_EQ(load.pack.ReadVertexRecordHead(load.stream, 0, &head), c.ok)
            << c.kind << " " << c.classIndex;
    }
}

TEST(PostEffectPack, AProgramLargerThanTheHeadersLargestFails) {
    Bytes image = content::WritePostEffectFile(SmallPostEffect(false));
    const std::uint32_t largest = 39;  // the second program has 40 bytes
    std::memcpy(image.data() + 96, &largest, 4);
    SLoad load(image);
    // The limit in the header does not stop the load; it is applied to each program as it is read.
    // 24 bytes fit under 39, the next program's 40 do not.
    ASSERT_TRUE(load.ok);
    std::vector<std::uint8_t> code;
    EXPECT_TRUE(load.pack.ReadPixelProgram(load.stream, 0, &code));
    EXPECT_FALSE(load.pack.ReadPixelProgram(load.stream, 1, &code));
}

// A source that cannot tell its length, as an open file of the engine file system.
class CUnsizedStream : public zuno::IInputStream {
public:
    // The wrapper forwards the two reads and nothing else, so the question about its length gets
    // the base class's answer and not that of the memory stream inside.
    explicit CUnsizedStream(const Bytes& bytes) { memory.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
    std::int32_t ReadByte(std::uint8_t* out) override { return memory.ReadByte(out); }
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override {
        return memory.Read(destination, offset, count);
    }

private:
    zuno::CByteArrayInputStream memory;
};

// Reads every program of the file as the post-effect system does; false at the first refusal. `largest`
// is the most any code buffer held.
bool ReadPrograms(CPostEffectPack& pack, zuno::IInputStream& stream, std::size_t* largest) {
    // One buffer serves all programs. Its capacity is recorded and not its size, since memory that
    // was reserved for a refused program would not show in the size.
    std::vector<std::uint8_t> code;
    // The flag ends both loops at the first refusal. After one the stream's position can no longer
    // be trusted to stand at the start of a program.
    bool ok = true;
    for (std::uint32_t i = 0; ok && i < pack.GetHeader().pixelProgramCount; ++i) {
        ok = pack.ReadPixelProgram(stream, i, &code);
        *largest = std::max(*largest, code.capacity());
    }
    for (std::uint32_t i = 0; ok && i < pack.GetHeader().vertexProgramCount; ++i) {
        zuno::S_POST_EFFECT_VS_RECORD head{};
        // The head supplies the size for the code, so it must be read first; if it is refused, the
        // code is not read at all.
        ok = pack.ReadVertexRecordHead(stream, i, &head) && pack.ReadVertexCode(stream, i, head.codeSize, &code);
        *largest = std::max(*largest, code.capacity());
    }
    return ok;
}

// Size words behind the data block patched or cut short: each file fails to load, and no buffer is sized
// past the file, whatever its words say.
TEST(PostEffectPack, ProgramSizesPastTheFileFailBeforeAnythingIsSized) {
    const Bytes good = content::WritePostEffectFile(SmallPostEffect(false));
    std::uint32_t dataEnd;
    std::memcpy(&dataEnd, good.data() + 84, 4);
    // Behind the block: pixel programs of 24 and 40 bytes, then a vertex record of 32.
    const std::uint32_t pixel0 = dataEnd, pixel1 = pixel0 + 4 + 24, vertex0 = pixel1 + 4 + 40;
    const std::uint32_t huge = 0xFFFFFF00;
    // All bytes behind the block. As the second program's size this is less than the file but more
    // than remains, because the first program and two size words, 32 bytes, are already gone. It
    // shows that the check uses the remaining length and not the total.
    const std::uint32_t left = static_cast<std::uint32_t>(good.size()) - dataEnd;
    struct SCase {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // offset, value
        std::size_t keep;                                            // bytes kept, 0 for all
    };
    // Raising the header's largest size along with the program's own word keeps that limit from
    // refusing the file first. In the vertex record the code size stands at byte 8 and the code
    // begins at byte 12, so the last case keeps 5 of its 32 code bytes.
    const SCase cases[] = {
        {"largest program word past the file", {{96, huge}}, 0},
        {"pixel program size past the file", {{96, huge}, {pixel0, huge}}, 0},
        {"vertex code size past the file", {{96, huge}, {vertex0 + 8, huge}}, 0},
        {"second program larger than what is left", {{96, left}, {pixel1, left}}, 0},
        {"pixel program cut short", {}, pixel1 + 4 + 10},
        {"vertex code cut short", {}, vertex0 + 12 + 5},
    };
    for (const SCase& c : cases) {
        Bytes image = good;
        for (const auto& [at, value] : c.words) std::memcpy(image.data() + at, &value, 4);
        if (c.keep != 0) image.resize(c.keep);
        SLoad load(image);
        std::size_t largest = 0;
        // A case may fail in the load or in a program; either will do. If the load fails, no
        // program is read and largest stays 0.
        EXPECT_FALSE(load.ok && ReadPrograms(load.pack, load.stream, &largest)) << c.name;
        EXPECT_LE(largest, image.size()) << c.name;
    }
}

// A source of unknown length cannot be measured first: a size word past its end costs at most one read
// step of code before the short read refuses it.
TEST(PostEffectPack, ASizeWordPastAnUnsizedStreamFailsWithinOneStep) {
    const Bytes good = content::WritePostEffectFile(SmallPostEffect(false));
    std::uint32_t dataEnd;
    std::memcpy(&dataEnd, good.data() + 84, 4);
    // The first offset is the size word of the first pixel program. The second skips both pixel
    // programs, 4 + 24 and 4 + 40 bytes, and goes 8 bytes into the vertex record to its code size.
    for (const std::uint32_t at : {dataEnd, dataEnd + 4 + 24 + 4 + 40 + 8}) {
        Bytes image = good;
        const std::uint32_t huge = 0xFFFFFF00;
        std::memcpy(image.data() + 96, &huge, 4);
        std::memcpy(image.data() + at, &huge, 4);
        CUnsizedStream stream(image);
        CPostEffectPack pack;
        // Here the load must succeed: without a length, the reader has nothing to hold the
        // header's largest size against. The refusal comes only from the reads that follow.
        ASSERT_TRUE(pack.Read(stream)) << pack.GetError().what;
        std::size_t largest = 0;
        EXPECT_FALSE(ReadPrograms(pack, stream, &largest)) << at;
        EXPECT_LE(largest, 64u * 1024) << at;
    }
}

}  // namespace
}  // namespace zuno_test
