// The cloth and hair chunks: record heads by chunk version, the arrays their words size, and sub-sections.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

namespace mf = zuno::model_format;
using content::SModelChunk;
using content::SModelClothRecord;
using content::SModelFile;

class ModelClothTest : public CModelTest {
protected:
    // The other SModelFile fields keep their defaults. A model that loads belongs to the caller,
    // who must Release it, or TearDown finds its bytes still on the heap.
    zuno::CModelData* LoadChunks(std::vector<SModelChunk> chunks) {
        SModelFile file;
        file.chunks = std::move(chunks);
        return Load(content::WriteModel(file));
    }
};

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t value) {
    return std::vector<std::uint8_t>(count, value);
}

// Header words 100, 101, ... with the array-sizing words given.
std::vector<std::uint32_t> Header(std::size_t words,
                                  std::vector<std::pair<std::size_t, std::uint32_t>> sizes) {
    std::vector<std::uint32_t> header(words);
    for (std::size_t w = 0; w < words; ++w) header[w] = 100 + static_cast<std::uint32_t>(w);
    // Runs after the filler so that a given size wins: Header(25, {{5, 0}}) has 0 in word 5 and
    // still 120 in word 20. The index is unchecked, so word must stay below words.
    for (const auto& [word, value] : sizes) header[word] = value;
    return header;
}

void PutWords(std::vector<std::uint8_t>& out, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t word : words) {
        // Low byte first, so 12 becomes 12, 0, 0, 0.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
}

bool Aligned16(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) % 16 == 0;
}

TEST_F(ModelClothTest, ClothAndPonytailHeadsFollowTheChunkVersion) {
    const struct {
        std::uint32_t version;
        bool longHeads;  // 100-byte cloth heads and 80-byte ponytail heads
    } cases[] = {{0x30303233, false}, {0x30303234, true}};
    for (const auto& c : cases) {
        // Words 1 to 5 size arrays 0 to 4 in turn. One element each gives 16, 24, 48 and 8 bytes,
        // and the 0 in word 5 leaves the last array empty.
        const SModelClothRecord cloth = {Header(25, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}),
                                         {Bytes(16, 1), Bytes(24, 2), Bytes(48, 3), Bytes(8, 4), {}}};
        const SModelClothRecord ponytail = {Header(20, {{2, 2}, {3, 1}}), {Bytes(64, 5), Bytes(4, 6)}};
        zuno::CModelData* model =
            LoadChunks({content::WriteClothChunk(c.version, {cloth, cloth}, {ponytail})});
        ASSERT_NE(model, nullptr) << std::hex << c.version;
        ASSERT_NE(model->clothObjects, nullptr);
        ASSERT_EQ(model->clothObjects->count, 2u);
        // The second of two equal records is read on purpose: it comes out right only if the
        // loader stepped over the first head and its arrays by their exact sizes.
        const zuno::S_CLOTH_OBJECT_RECORD& record = (*model->clothObjects)[1];
        EXPECT_EQ(record.header[20], 120u);
        // Short heads end before word 21, so the loaded record must hold 0 there and not part of
        // the array data that follows.
        EXPECT_EQ(record.header[21], c.longHeads ? 121u : 0u);
        EXPECT_EQ(record.header[24], c.longHeads ? 124u : 0u);
        // The last byte of each array is compared, which shows the whole length arrived.
        EXPECT_EQ(static_cast<const std::uint8_t*>(record.arrays[2])[47], 3);
        EXPECT_EQ(static_cast<const std::uint8_t*>(record.arrays[3])[7], 4);
        EXPECT_EQ(record.arrays[4], nullptr);
        EXPECT_TRUE(Aligned16(record.arrays[0]));
        EXPECT_TRUE(Aligned16(record.arrays[2]));
        ASSERT_NE(model->ponytails, nullptr);
        const zuno::S_PONYTAIL_RECORD& tail = (*model->ponytails)[0];
        EXPECT_EQ(tail.header[15], 115u);
        EXPECT_EQ(tail.header[16], c.longHeads ? 116u : 0u);
        EXPECT_EQ(static_cast<const std::uint8_t*>(tail.arrays[1])[3], 6);
        model->Release();
    }
}

TEST_F(ModelClothTest, SkinnedClothWithoutPairsGetsOneCoveringEveryPoint) {
    const SModelClothRecord record = {
        Header(48, {{1, 1}, {2, 12}, {3, 0}, {4, 1}, {5, 0}, {6, 3}, {7, 0}}),
        {Bytes(16, 1), Bytes(32, 2), Bytes(4, 3), {}, Bytes(48, 4), {}, Bytes(3, 5)}};
    zuno::CModelData* model = LoadChunks({content::WriteSkinnedChunk({record})});
    ASSERT_NE(model, nullptr);
    const zuno::S_SKINNED_CLOTH_RECORD& skinned = (*model->skinnedCloths)[0];
    EXPECT_EQ(skinned.arrays[3], nullptr);
    EXPECT_EQ(skinned.arrays[5], nullptr);
    EXPECT_EQ(static_cast<const std::uint8_t*>(skinned.arrays[6])[2], 5);
    // Word 7 is 0, so the file brings no pair and the loader makes one. It runs from the first
    // point to the last: word 2 is 12, hence 0 and 11.
    const auto* pair = static_cast<const std::uint32_t*>(skinned.arrays[7]);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair[0], 0u);
    EXPECT_EQ(pair[1], 11u);
    model->Release();
}

TEST_F(ModelClothTest, HairKeepsItsThreeArraysInOneBlock) {
    // Two records of 28 bytes make 56, and one link takes 12. Word 2 is 0, so the array between
    // them is empty.
    const SModelClothRecord record = {Header(13, {{1, 2}, {2, 0}, {3, 1}}), {Bytes(56, 1), Bytes(12, 2)}};
    const struct {
        std::uint32_t version;
        // The older version gives 20 whatever the filler says; the newer one keeps the written
        // word, 100 + 12 = 112.
        std::uint32_t lastWord;
    } cases[] = {{0x30303130, 20}, {0x30303131, 112}};
    for (const auto& c : cases) {
        zuno::CModelData* model = LoadChunks({content::WriteHairChunk(c.version, {record})});
        ASSERT_NE(model, nullptr) << std::hex << c.version;
        const zuno::S_HAIR_RECORD& hair = (*model->hairs)[0];
        EXPECT_EQ(hair.header[12], c.lastWord);
        EXPECT_EQ(hair.values, nullptr);
        // With no values in between, the links start right where the 56 record bytes end.
        EXPECT_EQ(static_cast<const std::uint8_t*>(hair.links),
                  static_cast<const std::uint8_t*>(hair.records) + 56);
        EXPECT_EQ(static_cast<const std::uint8_t*>(hair.links)[11], 2);
        model->Release();
    }
    SModelFile file;
    file.chunks = {content::WriteHairChunk(0x30303132, {record})};
    ExpectRefused(content::WriteModel(file), "an unknown hair version");
}

TEST_F(ModelClothTest, AnEmptySubSectionEmptiesOnlyItsOwnTable) {
    const SModelClothRecord cloth = {Header(25, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}), {}};
    SModelChunk emptyVerlet;
    emptyVerlet.magic = mf::kVerlet;
    // One sub-section whose size of 12 covers its own type, size and count words, with a count of
    // 0.
    PutWords(emptyVerlet.payload, {1, mf::kSubSectionFirst, 12, 0});
    // The cloth chunk goes first, so its table already exists when the empty sub-section is read
    // and must survive it.
    zuno::CModelData* model = LoadChunks({content::WriteClothChunk(0x30303234, {cloth}, {}), emptyVerlet});
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->verletCloths, nullptr);
    ASSERT_NE(model->clothObjects, nullptr);
    EXPECT_EQ(model->clothObjects->count, 1u);
    model->Release();
}

TEST_F(ModelClothTest, AnUnknownSubSectionTypeIsOnlyItsTypeWord) {
    const SModelClothRecord record = {Header(25, {{1, 0}, {2, 0}, {3, 1}}), {{}, {}, {}, Bytes(4, 9)}};
    SModelChunk chunk = content::WriteVerletChunk({record});
    // Two sub-sections now: a lone type word 7, then the records.
    chunk.payload[0] = 2;
    // The lone word goes in right after the 4-byte sub-section count. It has no size behind it, so
    // a reader that took the next word for a size would lose its place and miss the 9 checked
    // below.
    const std::uint8_t lone[4] = {7, 0, 0, 0};
    chunk.payload.insert(chunk.payload.begin() + 4, std::begin(lone), std::end(lone));
    zuno::CModelData* model = LoadChunks({chunk});
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->verletCloths, nullptr);
    EXPECT_EQ(static_cast<const std::uint8_t*>((*model->verletCloths)[0].arrays[3])[0], 9);
    model->Release();
}

TEST_F(ModelClothTest, ArraysBeyondTheirSubSectionAreRefused) {
    // W2 sizes no array of its own.
    for (const std::size_t word : {1, 3, 4, 5, 6, 7}) {
        SModelClothRecord record = {Header(48, {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}), {}};
        // One word at a time asks for 1000 elements while the record carries no array bytes.
        record.header[word] = 1000;
        SModelFile file;
        file.chunks = {content::WriteSkinnedChunk({record})};
        // ExpectRefused is the same call for each word, so the trace is what tells a failing word
        // apart.
        SCOPED_TRACE(word);
        ExpectRefused(content::WriteModel(file), "an array reaches past its sub-section");
    }
}

}  // namespace
