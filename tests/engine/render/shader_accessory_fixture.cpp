/*
 * Builds accessory chains in memory for tests, without going through a shader archive, and can
 * also make whole decorated shaders from one. An entry is packed into words, Build finds a creator
 * for it, constructs the accessories one after another in a single aligned block, chains their
 * parameter descriptions into one table and then sets them up against the fixture's shader. The
 * remaining helpers switch on, write or read parameters in that table or in the state manager's
 * draw table. The fixture owns what it makes, and a new Build or the tear-down destroys the
 * previous chain.
 */
#include "tests/engine/render/shader_accessory_fixture.h"

#include <cstring>

#include "engine/core/dx9_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"

namespace zuno_test {
namespace {

constexpr std::size_t kAlign = 16;

std::size_t RoundUp(std::size_t bytes) {
    // Works because kAlign is a power of two: 16 stays 16 and 17 becomes 32.
    return (bytes + kAlign - 1) & ~(kAlign - 1);
}

}  // namespace

CAccessoryEntry::CAccessoryEntry(const char* name, const std::vector<SAccessoryOption>& options,
                                 std::uint32_t flags) {
    // The layout is name hash, flags and option count, then a hash and a value for each option,
    // then the name itself with its closing zero.
    words = {zuno::HashAccessoryName(name), flags, static_cast<std::uint32_t>(options.size())};
    for (const SAccessoryOption& option : options) {
        words.push_back(zuno::HashAccessoryName(option.first));
        words.push_back(static_cast<std::uint32_t>(option.second));
    }
    const std::size_t length = std::strlen(name) + 1;
    const std::size_t at = words.size();
    // The name is padded with zeros to whole words: "Rim" takes 4 bytes with its zero and fits one
    // word, "EnvMap" takes 7 and needs two. The copy below takes its address after this resize,
    // which may move the storage.
    words.resize(at + (length + 3) / 4, 0);
    std::memcpy(&words[at], name, length);
}

void ShaderAccessoryTest::SetUp() {
    ShaderConstantsTest::SetUp();
    manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    ASSERT_NE(manager, nullptr);
    shader.stateManager = manager;
}

void ShaderAccessoryTest::TearDown() {
    // The accessories and shaders go before the base tear-down, while the device they were made on
    // still exists.
    Destroy();
    DestroyDecorated();
    ShaderConstantsTest::TearDown();
}

// Also runs before each Build, so it has to cope with an empty chain and no table. The block is
// dropped last because the accessories live inside it and need their destructors run first.
void ShaderAccessoryTest::Destroy() {
    for (zuno::CShaderAccessory* accessory : accessories) accessory->~CShaderAccessory();
    accessories.clear();
    // The table carries the allocator it came from, and the memory goes back there.
    if (zuno::CShaderParameterTable* table = shader.parameterTables[0]) table->allocator->Free(table);
    shader.parameterTables[0] = nullptr;
    block.reset();
}

// Goes over the entries twice: first to find the creators and add up the sizes, then to construct.
// The accessories keep pointers to the entries' data, so the entries must outlive the chain.
bool ShaderAccessoryTest::Build(std::initializer_list<const CAccessoryEntry*> entries) {
    Destroy();
    std::size_t size = 0;
    std::vector<const zuno::CShaderAccessoryCreator*> creators;
    for (const CAccessoryEntry* entry : entries) {
        const zuno::CShaderAccessoryCreator* creator = zuno::CShaderAccessoryCreator::Find(entry->Head());
        if (creator == nullptr) {
            ADD_FAILURE() << "no creator for " << zuno::GetAccessoryName(entry->Head());
            return false;
        }
        creators.push_back(creator);
        size += RoundUp(static_cast<std::size_t>(creator->GetSize(entry->Head())));
    }
    block.reset(new std::byte[size + kAlign]);
    // Skips to the next 16-byte boundary: an address ending in 8 moves by 8, and one already
    // aligned moves by 0 thanks to the outer remainder. The extra kAlign bytes allocated above
    // leave room for it.
    std::byte* at = block.get() + (kAlign - reinterpret_cast<std::uintptr_t>(block.get()) % kAlign) % kAlign;
    std::size_t i = 0;
    const zuno::S_SHADER_PARAMETER_DESC_NODE* node = nullptr;
    for (const CAccessoryEntry* entry : entries) {
        zuno::CShaderAccessory* accessory = creators[i]->Create(at, entry->Head());
        if (accessory == nullptr) {
            ADD_FAILURE() << "the creator refused " << zuno::GetAccessoryName(entry->Head());
            return false;
        }
        accessory->entry = &entry->Head();
        if (!accessories.empty()) accessories.back()->next = accessory;
        // Recorded as soon as it exists, so that Destroy can still clean up if a later entry or
        // the set-up fails.
        accessories.push_back(accessory);
        // Advances by the same rounded size that was added up in the first loop, which keeps the
        // accessories inside the block.
        at += RoundUp(static_cast<std::size_t>(creators[i]->GetSize(entry->Head())));
        node = accessory->AttachParameters(node);
        ++i;
    }
    // The node stays null when no accessory declares parameters, and then the shader is left
    // without a table.
    if (node != nullptr) {
        shader.parameterTables[0] = zuno::CShaderParameterTable::Create(nullptr, node, 0);
        if (shader.parameterTables[0] == nullptr) {
            ADD_FAILURE() << "no table";
            return false;
        }
    }
    // Set-up waits until the whole chain and its table exist, because the accessories receive the
    // shader and may look for their parameters there.
    for (zuno::CShaderAccessory* accessory : accessories) {
        if (!accessory->Setup(&shader)) {
            ADD_FAILURE() << "set-up failed";
            return false;
        }
    }
    return true;
}

zuno::CShaderParameterTable* ShaderAccessoryTest::StateTable() const {
    return manager->drawTable;
}

void ShaderAccessoryTest::Use(std::int32_t index) const {
    // Adds the parameter's bit to those already set and leaves its value alone.
    Table()->enabled |= zuno::ShaderParamBit(index);
}

zuno::S_VECTOR4 ShaderAccessoryTest::Value(std::int32_t index) const {
    const float* f = Table()->Entry(index).value.floats;
    return {f[0], f[1], f[2], f[3]};
}

zuno::S_VECTOR4 ShaderAccessoryTest::StateValue(std::int32_t index) const {
    const float* f = StateTable()->Entry(index).value.floats;
    return {f[0], f[1], f[2], f[3]};
}

void ShaderAccessoryTest::SetTime(float x, float y, float z) const {
    const zuno::S_VECTOR4 time = {x, y, z, 0.0f};
    // Written to the state manager's draw table, not to the table of the chain under test.
    zuno::SetShaderParamFloat4(StateTable(), zuno::kDrawTimer, &time);
}

void ShaderAccessoryTest::DestroyDecorated() {
    for (CDecoratedShader* made : decorated) made->Destroy();
    decorated.clear();
}

CDecoratedShader* ShaderAccessoryTest::Decorate(const content::SShaderFile& file) {
    zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
    if (archive == nullptr) {
        ADD_FAILURE() << "the archive was refused";
        return nullptr;
    }
    CDecoratedShader* made = CreateDecoratedShader(device, system->GetAllocator(), archive);
    // Given back before the result is checked, so the archive is released whether or not the
    // shader could be made.
    archive->Release();
    if (made == nullptr) {
        ADD_FAILURE() << "no decorated shader";
        return nullptr;
    }
    // The fixture destroys the shader in DestroyDecorated, so a test must not destroy the returned
    // pointer itself.
    decorated.push_back(made);
    return made;
}

void ExpectVector(const zuno::S_VECTOR4& actual, const zuno::S_VECTOR4& expected, const char* what,
                  float tolerance) {
    // The components are checked one by one, so a failure names the one that differs and the
    // others are still reported.
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << " x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << " y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << " z";
    EXPECT_NEAR(actual.w, expected.w, tolerance) << what << " w";
}

}  // namespace zuno_test
