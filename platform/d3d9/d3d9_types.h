// Plain value types, ids and result codes shared by the device and the D3DX helpers. Every number keeps
// its documented value: stored content and the engine's tables carry them.
#pragma once

#include "platform/win32/win32_types.h"

namespace d3d9 {

using win32::BOOL;
using win32::BYTE;
using win32::DWORD;
using win32::HRESULT;
using win32::INT;
using win32::LONG;
using win32::UINT;
using win32::ULONG;
using win32::WORD;

using D3DCOLOR = DWORD;

struct D3DVECTOR {
    float x;
    float y;
    float z;
};

// Row-major; row vectors are multiplied from the left, translation sits in the fourth row.
struct D3DMATRIX {
    // Indexed as m[row][column], so translation is m[3][0], m[3][1] and m[3][2]. With an otherwise
    // identity matrix and m[3][0] = 10, the point (1, 2, 3) becomes (11, 2, 3). Code that expects
    // column vectors needs the transpose.
    float m[4][4];
};

// Result codes.
inline constexpr HRESULT D3D_OK = 0;
// The literals are unsigned and above the largest positive value of the signed 32-bit HRESULT,
// hence the casts. The set top bit makes each result negative, which is how a sign test tells
// failure from D3D_OK.
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// Lost and not-reset are two stages of one recovery: while the device is lost a reset cannot
// succeed yet, and once it reports not-reset the caller may reset it.
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
using win32::E_INVALIDARG;
using win32::E_NOINTERFACE;
using win32::E_OUTOFMEMORY;

// Handed to Direct3DCreate9, which yields no interface when the runtime does not accept the
// version.
inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

// Shader constant register counts of the device (shader model 3.0).
inline constexpr UINT kVertexShaderFloatRegisters = 256;
// Smaller than the vertex count, so a range check must use the limit of its own shader stage:
// start 220 with 8 registers ends at 228, which fits 256 but not 224. A float register holds four
// floats, making 896 floats here.
inline constexpr UINT kPixelShaderFloatRegisters = 224;
inline constexpr UINT kShaderIntRegisters = 16;
inline constexpr UINT kShaderBoolRegisters = 16;

// Packs the first character into the lowest byte, so a little-endian dump of the value reads in
// character order: 'D','X','T','1' gives 0x31545844. Each char goes through BYTE first, because a
// negative char widened directly would fill the upper bytes with ones. It is constexpr so that
// enumerators can use it.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// The fixed DWORD base lets the small ids and the four-character codes share one enum. Packed
// colour names list channels from the highest bits down, so A8R8G8B8 lies in little-endian memory
// as blue, green, red, alpha.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A2B10G10R10 = 31,
    // Red and blue trade places compared with A8R8G8B8; copying texels between the two formats
    // without a swizzle swaps those channels.
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_G16R16 = 34,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_D24S8 = 75,
    D3DFMT_D16 = 80,
    D3DFMT_D24FS8 = 83,
    // This value and the two index formats describe buffer contents, not texels. They appear in
    // the Format field of the buffer descriptions.
    D3DFMT_VERTEXDATA = 100,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    // Block-compressed: each 4x4 texel block takes 8 bytes in DXT1 and 16 in DXT3 and DXT5. A
    // 256x256 DXT1 level is 64 * 64 * 8 = 32768 bytes, so size arithmetic must count blocks rather
    // than texels.
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
};

enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
};

enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// The pool decides what a device reset requires: default-pool resources must be released before it
// and created again afterwards, while those in the other pools survive.
enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

// Usages.
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr DWORD D3DUSAGE_DONOTCLIP = 0x20;
inline constexpr DWORD D3DUSAGE_POINTS = 0x40;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
// The two query bits are for asking whether a format supports sRGB reads or writes; they are not
// usages to create a resource with.
inline constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
inline constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;

// Lock flags.
inline constexpr DWORD D3DLOCK_READONLY = 0x10;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
// The caller promises not to touch data that earlier draws may still read, so the lock need not
// wait. Breaking the promise corrupts those draws.
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
// The old contents are given up, so everything needed later must be written again. Meant for
// resources created with D3DUSAGE_DYNAMIC.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
inline constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

// Device creation (behaviour) flags.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
inline constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
// Exactly one of the three vertex-processing flags is chosen at creation; the pure-device flag
// goes only with the hardware one.
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

enum D3DSWAPEFFECT : DWORD {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};

// Apart from the first two entries the value equals the sample count. NONMASKABLE is not one
// sample: there the accompanying quality level selects the mode.
enum D3DMULTISAMPLE_TYPE : DWORD {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_4_SAMPLES = 4,
    D3DMULTISAMPLE_8_SAMPLES = 8,
    D3DMULTISAMPLE_16_SAMPLES = 16,
};

enum D3DSCANLINEORDERING : DWORD {
    D3DSCANLINEORDERING_UNKNOWN = 0,
    D3DSCANLINEORDERING_PROGRESSIVE = 1,
};

enum D3DBACKBUFFER_TYPE : DWORD {
    D3DBACKBUFFER_TYPE_MONO = 0,
};

// The value is twice the axis number plus one for the negative side: negative Z is 2 * 2 + 1 = 5.
// Loops over faces 0 to 5 depend on this order.
enum D3DCUBEMAP_FACES : DWORD {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Presentation.
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
inline constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_TWO = 0x2;
// Intervals are single bits, not counts: an interval of n refreshes is 1 << (n - 1), so three is
// 0x4 and four is 0x8.
inline constexpr UINT D3DPRESENT_INTERVAL_THREE = 0x4;
inline constexpr UINT D3DPRESENT_INTERVAL_FOUR = 0x8;
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr UINT D3DPRESENT_BACK_BUFFERS_MAX = 3;

// Clear flags.
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// The type fixes how many vertices a primitive count consumes: n triangles take 3n as a list but n
// + 2 as a strip or fan, so 12 triangles need 36 or 14.
enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // Texture stage n uses id 16 + n, for n from 0 to 7.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE7 = 23,
    // World matrix n uses id 256 + n, so a table indexed directly by these ids is mostly empty
    // space.
    D3DTS_WORLD = 256,
    D3DTS_WORLD1 = 257,
    D3DTS_WORLD2 = 258,
    D3DTS_WORLD3 = 259,
};

// Ids are sparse, so looping over the numeric range also meets values that name no state. State
// values travel as DWORDs, and float states carry the bits of the float: 1.0f is passed as
// 0x3F800000, not as 1.
enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    // The wrap states form two separate runs. Coordinate sets 0 to 7 use 128 + n, while 8 to 15
    // use 190 + n, so set 12 is 202.
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_PATCHEDGESTYLE = 163,
    D3DRS_DEBUGMONITORTOKEN = 165,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_POSITIONDEGREE = 172,
    D3DRS_NORMALDEGREE = 173,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_MINTESSELLATIONLEVEL = 178,
    D3DRS_MAXTESSELLATIONLEVEL = 179,
    D3DRS_ADAPTIVETESS_X = 180,
    D3DRS_ADAPTIVETESS_Y = 181,
    D3DRS_ADAPTIVETESS_Z = 182,
    D3DRS_ADAPTIVETESS_W = 183,
    D3DRS_ENABLEADAPTIVETESSELLATION = 184,
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187,
    D3DRS_CCW_STENCILPASS = 188,
    D3DRS_CCW_STENCILFUNC = 189,
    // Targets 1 to 3 use 189 + n, whereas target 0 keeps the distant id 168, so a loop over
    // targets must treat the first one separately.
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_WRAP8 = 198,
    D3DRS_WRAP15 = 205,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    // The highest id here; adding a larger one means raising kRenderStateLimit as well.
    D3DRS_BLENDOPALPHA = 209,
};
// One past the largest render-state id.
inline constexpr UINT kRenderStateLimit = 210;

// Render-state values the device's defaults and the engine use.
inline constexpr DWORD D3DZB_FALSE = 0;
inline constexpr DWORD D3DZB_TRUE = 1;
inline constexpr DWORD D3DFILL_SOLID = 3;
inline constexpr DWORD D3DSHADE_GOURAUD = 2;
inline constexpr DWORD D3DCULL_NONE = 1;
inline constexpr DWORD D3DCULL_CW = 2;
inline constexpr DWORD D3DCULL_CCW = 3;
inline constexpr DWORD D3DCMP_NEVER = 1;
// Comparison values are not flags as they stand, but value minus one is a mask of less (1), equal
// (2) and greater (4): LESSEQUAL gives 3, ALWAYS gives 7 and NEVER gives 0.
inline constexpr DWORD D3DCMP_LESSEQUAL = 4;
inline constexpr DWORD D3DCMP_ALWAYS = 8;
inline constexpr DWORD D3DBLEND_ZERO = 1;
inline constexpr DWORD D3DBLEND_ONE = 2;
inline constexpr DWORD D3DBLEND_SRCALPHA = 5;
inline constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
inline constexpr DWORD D3DBLENDOP_ADD = 1;
inline constexpr DWORD D3DSTENCILOP_KEEP = 1;
inline constexpr DWORD D3DMCS_MATERIAL = 0;
inline constexpr DWORD D3DMCS_COLOR1 = 1;
inline constexpr DWORD D3DMCS_COLOR2 = 2;
inline constexpr DWORD D3DDEGREE_LINEAR = 1;
inline constexpr DWORD D3DDEGREE_CUBIC = 3;

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // A float state: the DWORD holds the bits of the bias, not a converted integer.
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
// One past the highest sampler-state id. Ids start at 1, so slot 0 of an array indexed by id names
// no state.
inline constexpr UINT kSamplerStateLimit = 14;
inline constexpr UINT kSamplerCount = 16;

inline constexpr DWORD D3DTADDRESS_WRAP = 1;
inline constexpr DWORD D3DTADDRESS_CLAMP = 3;
// As a mip filter this turns mipmapping off.
inline constexpr DWORD D3DTEXF_NONE = 0;
inline constexpr DWORD D3DTEXF_POINT = 1;
inline constexpr DWORD D3DTEXF_LINEAR = 2;
inline constexpr DWORD D3DTEXF_ANISOTROPIC = 3;

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
// One past the highest stage-state id, 32. The ids have gaps, at 12 to 21 for example, so being
// below the limit does not make a number a valid state.
inline constexpr UINT kStageStateLimit = 33;
inline constexpr UINT kTextureStageCount = 8;

// As a stage's colour operation this ends the cascade: that stage and those after it contribute
// nothing.
inline constexpr DWORD D3DTOP_DISABLE = 1;
inline constexpr DWORD D3DTOP_SELECTARG1 = 2;
inline constexpr DWORD D3DTOP_MODULATE = 4;
inline constexpr DWORD D3DTOP_MODULATE2X = 5;
inline constexpr DWORD D3DTA_DIFFUSE = 0;
inline constexpr DWORD D3DTA_CURRENT = 1;
inline constexpr DWORD D3DTA_TEXTURE = 2;
inline constexpr DWORD D3DTA_TFACTOR = 3;
inline constexpr DWORD D3DTA_SPECULAR = 4;
inline constexpr DWORD D3DTOP_ADD = 7;
// Uses the third argument as the weight: arg0 * arg1 + (1 - arg0) * arg2. With 0.25, 1 and 0 the
// result is 0.25.
inline constexpr DWORD D3DTOP_LERP = 26;
inline constexpr DWORD D3DFOG_NONE = 0;
inline constexpr DWORD D3DFOG_EXP = 1;
inline constexpr DWORD D3DFOG_EXP2 = 2;
inline constexpr DWORD D3DFOG_LINEAR = 3;

// Vertex declarations.
enum D3DDECLTYPE : BYTE {
    // For the four float types the size is 4 * (value + 1) bytes, so FLOAT3 takes 12. The rule
    // stops there: D3DCOLOR and UBYTE4 take 4 bytes each.
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    // Scales each byte to the range 0 to 1, so 255 reads as 1.0; plain UBYTE4 delivers 255.0,
    // which suits blend indices.
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_SHORT2N = 9,
    D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_USHORT2N = 11,
    D3DDECLTYPE_USHORT4N = 12,
    D3DDECLTYPE_UDEC3 = 13,
    D3DDECLTYPE_DEC3N = 14,
    D3DDECLTYPE_FLOAT16_2 = 15,
    D3DDECLTYPE_FLOAT16_4 = 16,
    D3DDECLTYPE_UNUSED = 17,
};

enum D3DDECLMETHOD : BYTE {
    D3DDECLMETHOD_DEFAULT = 0,
    D3DDECLMETHOD_LOOKUPPRESAMPLED = 6,
};

enum D3DDECLUSAGE : BYTE {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    // Marks positions already transformed to screen space, which bypass vertex processing.
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};

// One 8-byte entry of a declaration: two WORDs followed by four BYTEs, without padding. Type,
// Method and Usage are plain bytes that take the enum values above. Offset counts bytes within the
// stream's vertex: a FLOAT3 position at 0 and a FLOAT3 normal at 12 put the next element at 24.
struct D3DVERTEXELEMENT9 {
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    BYTE UsageIndex;
};
// The element that ends every element array.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
// Leaves out the end marker, so a buffer for the longest declaration needs 65 entries.
inline constexpr UINT MAXD3DDECLLENGTH = 64;
// Valid streams are 0 to 15, which keeps the end marker's stream 0xFF distinct from real elements.
inline constexpr UINT kStreamCount = 16;

// Stream-source frequencies for instancing.
inline constexpr UINT D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
// Equals 0x80000000, which is why the shift is done on an unsigned value. These bits are combined
// with a count in the lower bits: 100 instances of the indexed data is 0x40000000 | 100.
inline constexpr UINT D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

// Capability bits the engine and the device read.
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;

// Texture filter capabilities.
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x00000100;
// Within each group the bit follows the filter value: 0x100 << (filter - 1) for minification, so
// LINEAR (2) gives 0x200. Mip filters start from 0x10000 and magnification filters from 0x1000000.
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x00000200;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x00000400;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x00010000;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x00020000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x01000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x02000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x04000000;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DVS20CAPS_PREDICATION = 0x1;
inline constexpr DWORD D3DPS20CAPS_ARBITRARYSWIZZLE = 0x1;
inline constexpr DWORD D3DPS20CAPS_GRADIENTINSTRUCTIONS = 0x2;
// The same feature has a different bit for vertex shaders (0x1), so test each Caps field only
// against the constants of its own shader stage.
inline constexpr DWORD D3DPS20CAPS_PREDICATION = 0x4;
inline constexpr DWORD D3DPS20CAPS_NODEPENDENTREADLIMIT = 0x8;
inline constexpr DWORD D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT = 0x10;

struct D3DVSHADERCAPS2_0 {
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
};

struct D3DPSHADERCAPS2_0 {
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
    INT NumInstructionSlots;
};

// The capabilities the engine and the device read.
struct D3DCAPS9 {
    // The fields are a selection, so size and offsets differ from the SDK structure of the same
    // name. Fill it field by field, not by a block copy.
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxVolumeExtent;
    DWORD MaxAnisotropy;
    DWORD MaxUserClipPlanes;
    DWORD MaxVertexBlendMatrices;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    // The low word holds major and minor version, a byte each, below a stage marker: vertex shader
    // 3.0 is 0xFFFE0300. Pixel versions use 0xFFFF on top, so compare only versions of the same
    // stage.
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    DWORD NumSimultaneousRTs;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
};

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DDISPLAYMODEEX {
    // The caller sets this to the structure's size, 24 bytes for six 4-byte fields, before passing
    // it to the runtime.
    UINT Size;
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
    D3DSCANLINEORDERING ScanLineOrdering;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    win32::HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    // Read only when EnableAutoDepthStencil is set.
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    // Must be 0 in windowed mode, where the desktop sets the refresh rate.
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

struct D3DVIEWPORT9 {
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

// x2 and y2 lie just outside the area, so the width is x2 - x1: 10 to 20 covers ten pixels.
struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// Right, Bottom and Back are exclusive. Both depth bounds come last, which matters for positional
// initialisers.
struct D3DBOX {
    UINT Left;
    UINT Top;
    UINT Right;
    UINT Bottom;
    UINT Front;
    UINT Back;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next, possibly more than the row's texels need. Step by Pitch,
    // never by width times texel size; for block-compressed formats one step is a row of blocks.
    INT Pitch;
    void* pBits;
};

struct D3DLOCKED_BOX {
    INT RowPitch;
    // Bytes between depth slices; a texel's address is pBits + z * SlicePitch + y * RowPitch + x *
    // texel size.
    INT SlicePitch;
    void* pBits;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

struct D3DVOLUME_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width;
    UINT Height;
    UINT Depth;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    // Zero when the buffer was created without a fixed vertex format code and its layout comes
    // from a declaration.
    DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    // In bytes, not indices: 72 bytes hold 36 indices as INDEX16 but 18 as INDEX32.
    UINT Size;
};

}  // namespace d3d9
