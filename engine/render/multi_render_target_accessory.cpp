/*
 * Supplies the colour constant for shader programs that write extra render targets. The creator
 * builds the accessory only when a target option is present, and the constructor then reads all
 * three. Setup starts the constant at white, and Apply replaces it with the accessory's colour
 * when a target asks for it.
 */
#include "engine/render/multi_render_target_accessory.h"

#include <new>

#include "engine/render/shader_param_setters.h"

namespace zuno {
namespace {

// The position in this array must match kRGB, which is used as the index.
constexpr S_SHADER_PARAMETER_DESC kParameters[] = {DescribeAccessoryParameter("vRGB", 0x403)};
constexpr const char* kTargetKeys[] = {"RT1", "RT2", "RT3"};

}  // namespace

CMultiRenderTargetAccessory::CMultiRenderTargetAccessory(const S_SHADER_ACCESSORY_HEAD& entry)
    : CParameterShaderAccessory(kParameters, 1),
      targets{GetAccessoryOption(entry, kTargetKeys[0], -1), GetAccessoryOption(entry, kTargetKeys[1], -1),
              GetAccessoryOption(entry, kTargetKeys[2], -1)} {}

bool CMultiRenderTargetAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    const S_VECTOR4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    SetShaderParamFloat4(table, Index(kRGB), &one);
    return true;
}

void CMultiRenderTargetAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return;
    // The targets share one constant, so the first match settles it. With options 2, 8 and -1 the
    // second target triggers the write; without an 8, Apply writes nothing.
    for (const std::int32_t target : targets) {
        if (target == kColorTarget) {
            SetShaderParamFloat4(table, Index(kRGB), &color);
            return;
        }
    }
}

std::int32_t CMultiRenderTargetAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return 1;
}

// Create constructs in place in the caller's buffer, so this must stay the size of the class built
// there.
std::int32_t CMultiRenderTargetAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CMultiRenderTargetAccessory);
}

CShaderAccessory* CMultiRenderTargetAccessoryCreator::Create(void* buffer,
                                                             const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t value = 0;
    for (const char* key : kTargetKeys) {
        // Only the option's presence counts here; the value is discarded and the constructor reads
        // it again.
        if (FindAccessoryOption(entry, key, &value)) return new (buffer) CMultiRenderTargetAccessory(entry);
    }
    return nullptr;
}

}  // namespace zuno
