// The shader side of the accessory contract over the archive's accessory list, with creators and
// accessories of the test's own: measuring, building the chain in one buffer, chaining parameter
// descriptions, collecting extra tables and the per-draw calls.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

// Stands in for a real accessory without deriving from anything: the CShader templates call these
// methods by name, so their names and signatures are the contract. The fields next and entry are
// filled in by CreateAccessories.
struct SFakeAccessory {
    SFakeAccessory* next = nullptr;
    const zuno::S_SHADER_ACCESSORY_HEAD* entry = nullptr;
    std::string name;
    zuno::S_SHADER_PARAMETER_DESC_NODE node{};
    zuno::CShaderParameterTable* table = nullptr;
    bool setUp = true;
    int applied = 0;

    // Links this node in front of the previous one and returns it as the new head, so the list
    // runs from last accessory to first. An accessory without parameters passes the previous node
    // on and does not appear. With counts 6 and 3, the first node starts at parameter 0 and the
    // second at 6.
    const zuno::S_SHADER_PARAMETER_DESC_NODE* AttachParameters(
        const zuno::S_SHADER_PARAMETER_DESC_NODE* previous) {
        if (node.count == 0) return previous;
        node.next = previous;
        node.first = previous != nullptr ? previous->first + previous->count : 0;
        return &node;
    }
    zuno::CShaderParameterTable* GetExtraParameterTable(zuno::IMemoryAllocator*) { return table; }
    // Setup and Begin answer from the same flag, so a test can let the set-up pass and then turn
    // the flag off to make Begin fail.
    bool Setup(zuno::CShader*) { return setUp; }
    bool Begin(zuno::CShader*) { return setUp; }
    void Apply(zuno::CShader*) { ++applied; }
};

// Creators found by name; a creator whose size is 0 answers null from Create.
struct SFakeCreator {
    // A static list is needed because the templates call Find without an object. It outlives a
    // single test, so the fixture clears it in TearDown.
    static std::vector<SFakeCreator>& All() {
        static std::vector<SFakeCreator> creators;
        return creators;
    }
    static const SFakeCreator* Find(const zuno::S_SHADER_ACCESSORY_HEAD& entry) {
        const char* name = zuno::CShaderFile::AccessoryName(&entry);
        for (const SFakeCreator& creator : All()) {
            // The name is compared as well as the hash, so two names with the same hash cannot be
            // mixed up.
            if (entry.nameHash == zuno::HashAccessoryName(creator.name.c_str()) && creator.name == name)
                return &creator;
        }
        return nullptr;
    }
    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD&) const { return parameters; }
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const { return size; }
    SFakeAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD&) const {
        if (size == 0) return nullptr;
        // Constructed in the caller's buffer, so whoever owns the buffer must run the destructor.
        // The std::string member would otherwise leak any memory it holds.
        auto* accessory = ::new (buffer) SFakeAccessory();
        accessory->name = name;
        accessory->node.count = static_cast<std::uint32_t>(parameters);
        return accessory;
    }

    std::string name;
    std::int32_t parameters;
    std::int32_t size;
};

class AccessoryContractTest : public ShaderConstantsTest {
protected:
    void TearDown() override {
        SFakeCreator::All().clear();
        ShaderConstantsTest::TearDown();
    }

    zuno::CShaderFile* Archive(const std::vector<content::SShaderAccessoryEntry>& accessories) {
        content::SShaderFile file;
        // The archive contains accessories and nothing else, which is enough for the calls under
        // test.
        file.accessories = accessories;
        return ReadShaderArchive(content::WriteShaderFile(file));
    }
};

TEST_F(AccessoryContractTest, MeasuringSkipsOptionalAccessoriesWithoutCreatorAndFailsRequiredOnes) {
    // The 3 extra bytes make the first size uneven, so that rounding up to 16 has an effect that
    // the size and distance checks can see.
    SFakeCreator::All() = {{"EnvMap", 6, sizeof(SFakeAccessory) + 3}, {"Rim", 3, sizeof(SFakeAccessory)}};
    zuno::CShaderFile* archive =
        Archive({{"EnvMap", 0, {{"MapType", 1}}}, {"Unknown", 0, {}}, {"Rim", zuno::kAccessoryRequired, {}}});
    ASSERT_NE(archive, nullptr);
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    // "Unknown" has no creator, but its flags are 0, so it is passed over and adds nothing to
    // either result. "Rim" is required and is found.
    EXPECT_TRUE(zuno::CShader::MeasureAccessories<SFakeCreator>(archive, &size, &count));
    const std::uint32_t one = (sizeof(SFakeAccessory) + 15) & ~15u;
    EXPECT_EQ(size, ((sizeof(SFakeAccessory) + 3 + 15) & ~15u) + one);
    // 6 parameters from "EnvMap" and 3 from "Rim".
    EXPECT_EQ(count, 9u);

    std::vector<std::uint8_t> buffer(size + 16);
    // The chain needs a start on a 16-byte boundary. Moving up takes at most 15 bytes, which the
    // 16 spare ones in the buffer cover.
    void* aligned =
        reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(buffer.data()) + 15) & ~std::uintptr_t{15});
    SFakeAccessory* chain = nullptr;
    ASSERT_TRUE((zuno::CShader::CreateAccessories<SFakeCreator, SFakeAccessory>(aligned, archive, &chain)));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->name, "EnvMap");
    EXPECT_STREQ(zuno::CShaderFile::AccessoryName(chain->entry), "EnvMap");
    ASSERT_NE(chain->next, nullptr);
    EXPECT_EQ(chain->next->name, "Rim");
    // The second accessory starts at the rounded end of the first. Building must use the same
    // rounding as measuring, or the chain would not fit the size measured above.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(chain->next) - reinterpret_cast<std::uint8_t*>(chain),
              static_cast<std::ptrdiff_t>((sizeof(SFakeAccessory) + 3 + 15) & ~15u));
    EXPECT_EQ(chain->next->next, nullptr);

    zuno::CShaderParameterTable* extra[4] = {};
    // Starts at -1, so that the 0 expected below has to be written by the call.
    std::int32_t extraCount = -1;
    const zuno::S_SHADER_PARAMETER_DESC_NODE* node =
        zuno::CShader::ChainAccessoryParameters(chain, nullptr, extra, &extraCount);
    // The result is the node of the last accessory, since the nodes link backwards to the one
    // before.
    ASSERT_EQ(node, &chain->next->node);
    EXPECT_EQ(node->first, 6u) << "the running parameter count";
    EXPECT_EQ(node->next, &chain->node);
    EXPECT_EQ(extraCount, 0);

    EXPECT_TRUE(zuno::CShader::SetupAccessories(chain, nullptr));
    // One refusal in the chain is enough to make BeginAccessories fail as a whole.
    chain->next->setUp = false;
    EXPECT_FALSE(zuno::CShader::BeginAccessories(chain, nullptr));
    zuno::CShader::SelectAccessoryParameters(chain, nullptr);
    // Each accessory was applied once. Selecting parameters does not ask whether Begin succeeded,
    // so callers have to act on its result themselves.
    EXPECT_EQ(chain->applied + chain->next->applied, 2);
    // The next pointer is read before the destructor ends the object that holds it. The memory
    // itself belongs to the vector and is not freed here.
    for (SFakeAccessory* a = chain; a != nullptr;) {
        SFakeAccessory* following = a->next;
        a->~SFakeAccessory();
        a = following;
    }

    // Removes the creator for "Rim", so the same archive that was measured above now has a
    // required accessory that nobody can build.
    SFakeCreator::All().pop_back();
    EXPECT_FALSE(zuno::CShader::MeasureAccessories<SFakeCreator>(archive, &size, &count))
        << "required, no creator";
    archive->Release();
}

TEST_F(AccessoryContractTest, ACreatorAnsweringNullFailsTheChain) {
    // Size 0 makes the fake creator answer null. The entry's flags are 0, but being optional
    // excuses an absent creator, not one that is found and then fails.
    SFakeCreator::All() = {{"MRT", 1, 0}};
    zuno::CShaderFile* archive = Archive({{"MRT", 0, {{"RT1", 8}}}});
    ASSERT_NE(archive, nullptr);
    std::uint8_t buffer[64];
    SFakeAccessory* chain = nullptr;
    EXPECT_FALSE((zuno::CShader::CreateAccessories<SFakeCreator, SFakeAccessory>(buffer, archive, &chain)));
    archive->Release();
}

TEST_F(AccessoryContractTest, AtMostFourExtraTablesAreCollected) {
    // The tables are never filled; their addresses are what the test compares.
    zuno::CShaderParameterTable tables[5] = {};
    SFakeAccessory accessories[5];
    for (int i = 0; i < 5; ++i) {
        accessories[i].table = &tables[i];
        accessories[i].next = i < 4 ? &accessories[i + 1] : nullptr;
    }
    // The array has room for four, so collecting the fifth table would write past its end.
    zuno::CShaderParameterTable* extra[4] = {};
    std::int32_t extraCount = 0;
    zuno::CShader::ChainAccessoryParameters(&accessories[0], nullptr, extra, &extraCount);
    EXPECT_EQ(extraCount, 4);
    // The tables are taken in chain order, so the one left out is the fifth.
    EXPECT_EQ(extra[3], &tables[3]);
}

}  // namespace
}  // namespace zuno_test
