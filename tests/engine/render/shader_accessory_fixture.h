// Accessory entries as a shader archive holds them, and a shader whose accessories are built by their
// creators the way a shader with accessories builds them: in one block, chained, their parameters
// described one after the other in the shader's own table. A test can also set up a decorated shader over
// a written archive.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/shader.h"
#include "engine/render/shader_accessory.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tests/support/decorated_shader.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {

using SAccessoryOption = std::pair<const char*, std::int32_t>;

// An accessory entry: head, options, NUL-terminated name, in 32-bit words.
class CAccessoryEntry {
public:
    CAccessoryEntry(const char* name, const std::vector<SAccessoryOption>& options,
                    std::uint32_t flags = zuno::kAccessoryRequired);

    const zuno::S_SHADER_ACCESSORY_HEAD& Head() const {
        return *reinterpret_cast<const zuno::S_SHADER_ACCESSORY_HEAD*>(words.data());
    }

private:
    std::vector<std::uint32_t> words;
};

class ShaderAccessoryTest : public ShaderConstantsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates an accessory for each entry with its registered creator, chains them and their parameter
    // descriptions, makes the shader's own table from the chain and runs every Setup. False, with a
    // failure, when a creator is missing or refuses.
    bool Build(std::initializer_list<const CAccessoryEntry*> entries);
    // The accessories, in chain order.
    zuno::CShaderAccessory* Accessory(std::size_t i) const { return accessories[i]; }

    zuno::CShaderParameterTable* Table() const { return shader.parameterTables[0]; }
    zuno::CShaderParameterTable* StateTable() const;
    // Marks a parameter used by the programs, as linking does.
    void Use(std::int32_t index) const;
    zuno::S_VECTOR4 Value(std::int32_t index) const;
    zuno::S_VECTOR4 StateValue(std::int32_t index) const;
    void SetTime(float x, float y, float z) const;
    // A decorated shader set up over the written archive by the registered creators, destroyed with the
    // test; null, with a failure, when it cannot be made.
    CDecoratedShader* Decorate(const content::SShaderFile& file);
    void DestroyDecorated();

    zuno::CShader shader;

private:
    void Destroy();

    std::vector<zuno::CShaderAccessory*> accessories;
    std::unique_ptr<std::byte[]> block;
    std::vector<CDecoratedShader*> decorated;
};

void ExpectVector(const zuno::S_VECTOR4& actual, const zuno::S_VECTOR4& expected, const char* what,
                  float tolerance = 0.0f);

}  // namespace zuno_test
