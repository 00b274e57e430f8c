// The character shader table: which shader archive and class each of the 74 character shaders is made
// from, and which shared textures it is given. The program's own read-only data, read by the character
// shader set and by the sample content that writes the archives it names.
#pragma once

#include <cstdint>

// A record of the character shader table as the program holds it.
struct S_CHARACTER_SHADER_RECORD {
    std::uint32_t fileId;     // the shader archive
    std::uint32_t classCode;  // ECharacterShaderClass; any other value makes the standard shader
    std::uint8_t flagsA;      // kCharacterShaderSkip
    std::uint8_t flagsB;      // the shared textures given after creation (kGive...)
    std::uint8_t reserved[2];
};
static_assert(sizeof(S_CHARACTER_SHADER_RECORD) == 12);

enum ECharacterShaderClass : std::uint32_t {
    kCharacterStandardDepthRange = 1,  // standard, with the shadow depth range (1000, 10000)
    kCharacterFur = 2,
    kCharacterEye = 3,
    kCharacterTranslucentEye = 4,
    kCharacterOutline = 5,
    kCharacterPhysicallyBased = 6,
    kCharacterPhysicallyBasedFur = 8,
};

inline constexpr std::uint8_t kCharacterShaderSkip = 4;
inline constexpr std::uint8_t kGiveSpecularMap = 1;  // shared texture 4 as kind 6
inline constexpr std::uint8_t kGiveToonMap = 2;      // shared texture 3 as kind 135
inline constexpr std::uint8_t kGiveAlbedo1 = 4;      // shared texture 1 as kind 130
inline constexpr std::uint8_t kGiveAlbedo0 = 8;      // shared texture 0 as kind 130
inline constexpr std::uint8_t kGiveAlbedo2 = 16;     // shared texture 2 as kind 130

inline constexpr std::int32_t kCharacterShaderCount = 74;

// File id, class code, flags A, flags B.
inline constexpr S_CHARACTER_SHADER_RECORD CharacterShaderTable[kCharacterShaderCount] = {
    {2199, 0, 0, 0, {0, 0}},  {2222, 0, 0, 4, {0, 0}},  {2223, 0, 0, 4, {0, 0}},  {2224, 0, 0, 8, {0, 0}},
    {2225, 0, 0, 8, {0, 0}},  {2226, 0, 0, 16, {0, 0}}, {2227, 0, 0, 16, {0, 0}}, {2200, 0, 0, 0, {0, 0}},
    {2201, 0, 0, 0, {0, 0}},  {2221, 0, 0, 0, {0, 0}},  {2216, 0, 0, 0, {0, 0}},  {2211, 0, 0, 1, {0, 0}},
    {2212, 1, 0, 1, {0, 0}},  {2219, 0, 0, 0, {0, 0}},  {2220, 1, 0, 0, {0, 0}},  {2234, 3, 2, 0, {0, 0}},
    {2235, 3, 2, 0, {0, 0}},  {2236, 3, 2, 0, {0, 0}},  {2237, 3, 2, 0, {0, 0}},  {2238, 3, 2, 0, {0, 0}},
    {2239, 3, 2, 0, {0, 0}},  {2203, 2, 2, 0, {0, 0}},  {2202, 2, 2, 0, {0, 0}},  {2218, 1, 2, 0, {0, 0}},
    {2217, 1, 2, 0, {0, 0}},  {2215, 1, 2, 0, {0, 0}},  {2214, 1, 2, 0, {0, 0}},  {2213, 1, 2, 1, {0, 0}},
    {2210, 1, 2, 1, {0, 0}},  {2209, 1, 2, 1, {0, 0}},  {2208, 1, 2, 1, {0, 0}},  {2207, 1, 2, 1, {0, 0}},
    {2206, 1, 2, 0, {0, 0}},  {2205, 1, 2, 0, {0, 0}},  {2204, 1, 2, 0, {0, 0}},  {2241, 2, 1, 0, {0, 0}},
    {2242, 2, 1, 0, {0, 0}},  {2260, 0, 1, 0, {0, 0}},  {2256, 0, 1, 0, {0, 0}},  {2261, 0, 1, 0, {0, 0}},
    {2257, 0, 1, 0, {0, 0}},  {2258, 1, 1, 0, {0, 0}},  {2259, 1, 1, 0, {0, 0}},  {2254, 1, 1, 0, {0, 0}},
    {2255, 1, 1, 0, {0, 0}},  {2250, 1, 1, 1, {0, 0}},  {2251, 1, 1, 1, {0, 0}},  {2248, 1, 1, 1, {0, 0}},
    {2249, 1, 1, 1, {0, 0}},  {2253, 1, 1, 1, {0, 0}},  {2247, 1, 1, 0, {0, 0}},  {2245, 1, 1, 0, {0, 0}},
    {2246, 1, 1, 0, {0, 0}},  {2262, 0, 1, 0, {0, 0}},  {2263, 1, 1, 0, {0, 0}},  {2276, 1, 10, 2, {0, 0}},
    {2275, 1, 10, 2, {0, 0}}, {2274, 1, 10, 2, {0, 0}}, {2273, 1, 10, 2, {0, 0}}, {2272, 1, 10, 3, {0, 0}},
    {2271, 1, 10, 3, {0, 0}}, {2269, 1, 10, 3, {0, 0}}, {2270, 1, 10, 3, {0, 0}}, {2268, 1, 10, 3, {0, 0}},
    {2267, 1, 10, 2, {0, 0}}, {2266, 1, 10, 2, {0, 0}}, {2265, 1, 10, 2, {0, 0}}, {2198, 5, 0, 0, {0, 0}},
    {2228, 0, 0, 0, {0, 0}},  {2229, 0, 0, 0, {0, 0}},  {2230, 0, 0, 0, {0, 0}},  {2231, 0, 0, 0, {0, 0}},
    {2233, 0, 0, 0, {0, 0}},  {2232, 0, 0, 0, {0, 0}},
};
