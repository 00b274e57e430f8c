/*
 * Turns each channel's scroll and flip-book parameters into a texture coordinate offset and writes
 * it to the state manager's table. OnRegister finds the coordinate register a channel drives,
 * Setup gives the parameters their starting values, and Apply passes them with the draw timer to
 * AnimateTextureChannel, which gets the offset from ComputeTextureAnimation. A register of -1
 * makes Apply skip the channel, so except for the one-channel colour accessories nothing moves
 * until OnRegister has run. The general accessory and the one-channel ones describe their
 * parameters from the same table. Creators construct accessories in a buffer supplied by the
 * caller.
 */
#include "engine/render/texture_animation_accessory.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <initializer_list>
#include <new>

#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {
namespace {

constexpr std::uint32_t kAnimationWord = 0x400;
// Two entries per channel, scroll then flip-book, in the order of ETextureAnimationChannel. The
// code finds a channel's pair at 2 * channel, so the normal map (channel 4) owns entries 8 and 9,
// and reordering either list would animate the wrong texture.
constexpr S_SHADER_PARAMETER_DESC kParameters[kTexAnimChannelCount * 2] = {
    DescribeAccessoryParameter("txC0", kAnimationWord), DescribeAccessoryParameter("txCrC0", kAnimationWord),
    DescribeAccessoryParameter("txC1", kAnimationWord), DescribeAccessoryParameter("txCrC1", kAnimationWord),
    DescribeAccessoryParameter("txC2", kAnimationWord), DescribeAccessoryParameter("txCrC2", kAnimationWord),
    DescribeAccessoryParameter("txC3", kAnimationWord), DescribeAccessoryParameter("txCrC3", kAnimationWord),
    DescribeAccessoryParameter("txNm", kAnimationWord), DescribeAccessoryParameter("txCrNm", kAnimationWord),
    DescribeAccessoryParameter("txS0", kAnimationWord), DescribeAccessoryParameter("txCrS0", kAnimationWord),
    DescribeAccessoryParameter("txS1", kAnimationWord), DescribeAccessoryParameter("txCrS1", kAnimationWord),
    DescribeAccessoryParameter("txS2", kAnimationWord), DescribeAccessoryParameter("txCrS2", kAnimationWord),
    DescribeAccessoryParameter("txS3", kAnimationWord), DescribeAccessoryParameter("txCrS3", kAnimationWord),
    DescribeAccessoryParameter("txEm", kAnimationWord), DescribeAccessoryParameter("txCrEm", kAnimationWord),
    DescribeAccessoryParameter("txGl", kAnimationWord), DescribeAccessoryParameter("txCrGl", kAnimationWord),
    DescribeAccessoryParameter("txOc", kAnimationWord), DescribeAccessoryParameter("txCrOc", kAnimationWord),
};

// Indexed by channel number, so the order must follow ETextureAnimationChannel.
constexpr const char* kChannelNames[kTexAnimChannelCount] = {
    "TexAnimationColor0",      "TexAnimationColor1",        "TexAnimationColor2",
    "TexAnimationColor3",      "TexAnimationNormalMap",     "TexAnimationShader0",
    "TexAnimationShader1",     "TexAnimationShader2",       "TexAnimationShader3",
    "TexAnimationEmissiveMap", "TexAnimationGlossinessMap", "TexAnimationOcclusionMap",
};

// State-manager parameter of coordinate registers 0 and 1; each further pair takes the next one.
constexpr std::int32_t kFirstCoordinateParameter = 14;
// Two registers share a parameter, so eight registers cover parameters 14 to 17.
constexpr std::int32_t kCoordinateRegisters = 8;
// Flip-book values this close to zero switch the flip-book off.
constexpr float kFlipBookEpsilon = 1.1920929e-05f;

// Binding codes.
constexpr std::uint16_t kCodeNormal = 3;
constexpr std::uint16_t kCodeOcclusion = 5;
constexpr std::uint16_t kCodeOcclusionAlternative = 11;
constexpr std::uint16_t kCodeEmissive = 19;
constexpr std::uint16_t kCodeGlossiness = 25;
// First of four consecutive codes, 128 to 131, one per shader channel.
constexpr std::uint16_t kCodeShader0 = 128;

// Truncates toward zero, so the sign survives: 1.25 gives 0.25 and -1.25 gives -0.25.
float Frac(float value) {
    return value - std::trunc(value);
}

// The truncating conversion of the machine the game was written for: anything outside the int range,
// and a NaN, gives the lowest int.
std::int32_t TruncateToInt(float value) {
    // The lower bound is the next float below -2^31, so the strict comparison still lets -2^31
    // itself through. The test is negated so that a NaN, which fails both comparisons, also takes
    // this return instead of reaching a cast that is undefined for it.
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Folds every negative register word into -1, the one value that stands for no register.
std::int32_t RegisterOf(const S_SHADER_BINDING_ENTRY& entry) {
    return entry.registerWord < 0 ? -1 : entry.registerWord;
}

// The entries lie in memory directly behind the head, so the address one past the head is the
// first entry.
const S_SHADER_BINDING_ENTRY* EntriesOf(const S_SHADER_BINDING_HEAD* description) {
    return reinterpret_cast<const S_SHADER_BINDING_ENTRY*>(description + 1);
}

const float* TimeOf(CShaderParameterTable* state) {
    return state->Entry(kDrawTimer).value.floats;
}

}  // namespace

// The elapsed time is time[0] + time[1] * time[2]. Taking Frac of time[2] * speed before
// multiplying keeps the numbers small, and for a whole time[1] it drops only whole texture
// repeats. With time (0.5, 2, 10), speed 0.25 and start 0.1, Frac(2.5) * 2 + 0.1 + 0.125 = 1.225,
// which leaves 0.225, the same as for 20.5 seconds taken directly.
void ComputeTextureAnimation(const float* time, const float* scroll, const float* flipBook, float* u,
                             float* v) {
    *u = Frac(Frac(time[2] * scroll[0]) * time[1] + scroll[2] + time[0] * scroll[0]);
    *v = Frac(Frac(time[2] * scroll[1]) * time[1] + scroll[3] + time[0] * scroll[1]);
    const float columns = flipBook[0];
    const float rows = flipBook[1];
    const float secondsPerFrame = flipBook[2];
    // Any one value near zero ends the work here with the scroll offset already stored, and the
    // divisions below never see a zero.
    for (const float value : {columns, rows, secondsPerFrame}) {
        if (std::fabs(value) <= kFlipBookEpsilon) return;
    }
    const std::int32_t wholeColumns = TruncateToInt(columns);
    const std::int32_t frames = TruncateToInt(rows * columns);
    // A sheet of less than one whole column or frame has no frame to step to.
    if (wholeColumns == 0 || frames == 0) return;
    // Frames run along a row first, then down. With 4 columns, 2 rows, 0.5 seconds per frame,
    // start frame 4 and time (0.5, 2, 10), the sum is 40 + 4 + 1 = 45; 45 % 8 is frame 5, column 1
    // of row 1, adding 0.25 to u and 0.5 to v. The 64-bit divisor matters because the lowest int %
    // -1 would overflow in 32 bits. The sum is not wrapped again, so u and v may pass 1.
    const std::int64_t frame =
        TruncateToInt(time[2] / secondsPerFrame * time[1] + flipBook[3] + time[0] / secondsPerFrame) %
        std::int64_t{frames};
    *u += static_cast<float>(frame % wholeColumns) / columns;
    *v += static_cast<float>(frame / wholeColumns) / rows;
}

// The offset replaces what the register held instead of adding to it, so repeated draws don't
// accumulate. Register 5, for example, is the z and w half of parameter 16.
void AnimateTextureChannel(CShaderParameterTable* state, std::int32_t r, const float* time,
                           const float* scroll, const float* flipBook) {
    if (r < 0 || r >= kCoordinateRegisters) return;
    const std::int32_t index = kFirstCoordinateParameter + r / 2;
    const float* held = state->Entry(index).value.floats;
    // The parameter is written back as a whole, so the current value is copied first to keep the
    // neighbouring register's half.
    S_VECTOR4 value = {held[0], held[1], held[2], held[3]};
    float* half = (r & 1) == 0 ? &value.x : &value.z;
    ComputeTextureAnimation(time, scroll, flipBook, &half[0], &half[1]);
    SetShaderParamFloat4(state, index, &value);
}

// With every register at -1, an Apply before OnRegister changes nothing.
CGeneralTexAnimationAccessory::CGeneralTexAnimationAccessory()
    : CParameterShaderAccessory(kParameters, kTexAnimChannelCount * 2) {
    for (std::int32_t& r : registers) r = -1;
}

// A zero scroll gives no movement and a zero flip-book is switched off, so every channel starts
// with a zero offset. Fails only when the shader has no parameter table.
bool CGeneralTexAnimationAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    const S_VECTOR4 zero = {};
    for (std::int32_t i = 0; i < kTexAnimChannelCount * 2; ++i) SetShaderParamFloat4(table, Index(i), &zero);
    return true;
}

// Scroll and flip-book come from the accessory's parameter table, while the timer and the
// coordinate transforms are in the state table; without both nothing is written. If two channels
// hold the same register, the higher channel is written last and its offset stays.
void CGeneralTexAnimationAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    CShaderParameterTable* state = GetAccessoryStateTable(shader);
    if (table == nullptr || state == nullptr) return;
    for (std::int32_t channel = 0; channel < kTexAnimChannelCount; ++channel) {
        if (registers[channel] < 0) continue;
        AnimateTextureChannel(state, registers[channel], TimeOf(state),
                              table->Entry(Index(2 * channel)).value.floats,
                              table->Entry(Index(2 * channel + 1)).value.floats);
    }
}

// Clears the registers first so that a repeated call keeps nothing from an earlier binding
// description. Without a description the colour channels still work, since they depend on the
// sampler count alone. When several entries carry the same code, the last one wins.
void CGeneralTexAnimationAccessory::OnRegister(CShader* shader) {
    for (std::int32_t& r : registers) r = -1;
    const std::int32_t samplers = GetAccessoryMaterialSamplerCount(shader);
    for (std::int32_t k = 0; k < samplers && k < 4; ++k) registers[kTexAnimColor0 + k] = k;
    const S_SHADER_BINDING_HEAD* description = GetAccessoryBindingDescription(shader);
    if (description == nullptr) return;
    const S_SHADER_BINDING_ENTRY* entries = EntriesOf(description);
    for (std::uint32_t i = 0; i < description->entryCount; ++i) {
        const S_SHADER_BINDING_ENTRY& entry = entries[i];
        const std::uint16_t code = entry.primaryCode;
        if (code == kCodeNormal) {
            registers[kTexAnimNormal] = RegisterOf(entry);
        } else if (code == kCodeOcclusion || code == kCodeOcclusionAlternative) {
            registers[kTexAnimOcclusion] = RegisterOf(entry);
        } else if (code == kCodeEmissive) {
            registers[kTexAnimEmissive] = RegisterOf(entry);
        } else if (code >= kCodeShader0 && code < kCodeShader0 + 4) {
            // Code 130, for example, sets channel 5 + 2 = 7.
            registers[kTexAnimShader0 + (code - kCodeShader0)] = RegisterOf(entry);
        }
        // Tested apart from the chain above because one entry can serve two channels, its primary
        // code naming one and its secondary code glossiness.
        if (entry.secondaryCode == kCodeGlossiness) registers[kTexAnimGlossiness] = RegisterOf(entry);
    }
}

// Describes just the channel's own pair of the shared table, so Index(kScroll) and
// Index(kFlipBook) refer to the same parameter names that the general accessory uses for this
// channel.
CTextureAnimationAccessory::CTextureAnimationAccessory(std::int32_t channel, std::int32_t coordinateRegister)
    : CParameterShaderAccessory(&kParameters[2 * channel], 2),
      channel(channel),
      coordinateRegister(coordinateRegister) {}

// Resets the scroll alone; the colour template clears the flip-book itself.
bool CTextureAnimationAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    const S_VECTOR4 zero = {};
    SetShaderParamFloat4(table, Index(kScroll), &zero);
    return true;
}

void CTextureAnimationAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    CShaderParameterTable* state = GetAccessoryStateTable(shader);
    if (table == nullptr || state == nullptr || coordinateRegister < 0) return;
    AnimateTextureChannel(state, coordinateRegister, TimeOf(state), table->Entry(Index(kScroll)).value.floats,
                          table->Entry(Index(kFlipBook)).value.floats);
}

// The base Setup has already failed if there is no parameter table, so the table needs no second
// check here.
template <std::int32_t K>
bool CColorTexAnimationAccTemplate<K>::Setup(CShader* shader) {
    if (!CTextureAnimationAccessory::Setup(shader)) return false;
    const S_VECTOR4 zero = {};
    SetShaderParamFloat4(GetAccessoryParameterTable(shader), this->Index(kFlipBook), &zero);
    return true;
}

// Stops at the first match even if that entry's register word is negative, in which case the
// channel stays off.
template <std::uint16_t N>
void CShaderTexAnimationAccTemplate<N>::OnRegister(CShader* shader) {
    this->coordinateRegister = -1;
    const S_SHADER_BINDING_HEAD* description = GetAccessoryBindingDescription(shader);
    if (description == nullptr) return;
    const S_SHADER_BINDING_ENTRY* entries = EntriesOf(description);
    for (std::uint32_t i = 0; i < description->entryCount; ++i) {
        const S_SHADER_BINDING_ENTRY& entry = entries[i];
        // Occlusion is matched by either of its two codes in the primary field only; every other N
        // may appear in the primary or the secondary field.
        const bool matches = N == kCodeOcclusion ? entry.primaryCode == kCodeOcclusion ||
                                                       entry.primaryCode == kCodeOcclusionAlternative
                                                 : entry.primaryCode == N || entry.secondaryCode == N;
        if (matches) {
            this->coordinateRegister = RegisterOf(entry);
            return;
        }
    }
}

// The template members are defined in this source file, so each K and N in use must be
// instantiated here; a new one without its line would fail to link elsewhere.
template class CColorTexAnimationAccTemplate<0>;
template class CColorTexAnimationAccTemplate<1>;
template class CColorTexAnimationAccTemplate<2>;
template class CColorTexAnimationAccTemplate<3>;
template class CShaderTexAnimationAccTemplate<kCodeNormal>;
template class CShaderTexAnimationAccTemplate<kCodeShader0>;
template class CShaderTexAnimationAccTemplate<kCodeShader0 + 1>;
template class CShaderTexAnimationAccTemplate<kCodeShader0 + 2>;
template class CShaderTexAnimationAccTemplate<kCodeShader0 + 3>;
template class CShaderTexAnimationAccTemplate<kCodeEmissive>;
template class CShaderTexAnimationAccTemplate<kCodeGlossiness>;
template class CShaderTexAnimationAccTemplate<kCodeOcclusion>;

// Must agree with the count that the accessory's constructor passes to its base.
std::int32_t CGeneralTextureAnimationAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return kTexAnimChannelCount * 2;
}

std::int32_t CGeneralTextureAnimationAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CGeneralTexAnimationAccessory);
}

// Constructs in place, so the buffer must hold at least GetSize bytes and be aligned for the
// class.
CShaderAccessory* CGeneralTextureAnimationAccessoryCreator::Create(void* buffer,
                                                                   const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CGeneralTexAnimationAccessory();
}

// The index is not checked; channel must be 0 to 11.
const char* CTextureAnimationAccessoryCreator::GetChannelName(std::int32_t channel) {
    return kChannelNames[channel];
}

CTextureAnimationAccessoryCreator::CTextureAnimationAccessoryCreator(std::int32_t channel)
    : CShaderAccessoryCreator(kChannelNames[channel]), channel(channel) {}

std::int32_t CTextureAnimationAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return 2;
}

// The templates add no data members, so one colour and one non-colour instantiation give the size
// for all of their kind.
std::int32_t CTextureAnimationAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return channel < kTexAnimNormal ? sizeof(CColorTexAnimationAccTemplate<0>)
                                    : sizeof(CShaderTexAnimationAccTemplate<kCodeNormal>);
}

// The type built must match the branch GetSize takes for the same channel. Colour types derive
// their channel from K, while the others are passed it because N is a binding code, not a channel
// number. Occlusion, channel 11, takes the default branch.
CShaderAccessory* CTextureAnimationAccessoryCreator::Create(void* buffer,
                                                            const S_SHADER_ACCESSORY_HEAD&) const {
    switch (channel) {
        case kTexAnimColor0:
            return new (buffer) CColorTexAnimationAccTemplate<0>();
        case kTexAnimColor0 + 1:
            return new (buffer) CColorTexAnimationAccTemplate<1>();
        case kTexAnimColor0 + 2:
            return new (buffer) CColorTexAnimationAccTemplate<2>();
        case kTexAnimColor0 + 3:
            return new (buffer) CColorTexAnimationAccTemplate<3>();
        case kTexAnimNormal:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeNormal>(channel);
        case kTexAnimShader0:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeShader0>(channel);
        case kTexAnimShader0 + 1:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeShader0 + 1>(channel);
        case kTexAnimShader0 + 2:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeShader0 + 2>(channel);
        case kTexAnimShader0 + 3:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeShader0 + 3>(channel);
        case kTexAnimEmissive:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeEmissive>(channel);
        case kTexAnimGlossiness:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeGlossiness>(channel);
        default:
            return new (buffer) CShaderTexAnimationAccTemplate<kCodeOcclusion>(channel);
    }
}

namespace {

// Storage for the registered one-channel creators, constructed in place by RegisterAll.
alignas(CTextureAnimationAccessoryCreator) unsigned char g_channelCreators[kTexAnimChannelCount][sizeof(
    CTextureAnimationAccessoryCreator)];
// True while the storage holds live creators; it keeps them from being constructed or destroyed
// twice.
bool g_channelCreatorsRegistered = false;

// Valid only between RegisterAll and ReleaseAll. std::launder is needed to reach an object that
// placement new made inside a byte array.
CTextureAnimationAccessoryCreator* ChannelCreator(std::int32_t channel) {
    return std::launder(reinterpret_cast<CTextureAnimationAccessoryCreator*>(g_channelCreators[channel]));
}

}  // namespace

void CTextureAnimationAccessoryCreator::RegisterAll() {
    if (g_channelCreatorsRegistered) return;
    for (std::int32_t channel = 0; channel < kTexAnimChannelCount; ++channel) {
        new (g_channelCreators[channel]) CTextureAnimationAccessoryCreator(channel);
    }
    g_channelCreatorsRegistered = true;
}

// The creators were made with placement new, so their destructors are called by hand. Clearing the
// flag lets RegisterAll build them again.
void CTextureAnimationAccessoryCreator::ReleaseAll() {
    if (!g_channelCreatorsRegistered) return;
    for (std::int32_t channel = 0; channel < kTexAnimChannelCount; ++channel) {
        ChannelCreator(channel)->~CTextureAnimationAccessoryCreator();
    }
    g_channelCreatorsRegistered = false;
}

}  // namespace zuno
