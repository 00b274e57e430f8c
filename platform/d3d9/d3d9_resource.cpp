// Device children: reference counting, resource contents with their locks, and the resource kinds.
#include "platform/d3d9/d3d9_device_local.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/d3d9/d3d9_format_local.h"

namespace d3d9 {

namespace {

// Public references are counted in the upper 32 bits of counts and internal ones in the lower 32,
// so one atomic value holds both and a single comparison with zero tells that neither kind is
// left. Two public and three internal references read 0x00000002'00000003.
constexpr std::uint64_t kPublicOne = std::uint64_t{1} << 32;
// No single resource may need more; larger requests answer E_OUTOFMEMORY without trying.
constexpr std::uint64_t kLargestResource = std::uint64_t{1} << 31;
// Layout rounds a row up to this and then adds it once more, so a padded pitch is larger than the
// packed row even when the row is already aligned.
constexpr DWORD kPaddedPitchAlignment = 64;
// Clears a resource keeps before it writes them all: a frame's clears of one target (whole, or view by
// view of a split screen, and some of it again) stay well inside.
constexpr std::size_t kKeptClearLimit = 8;

// There is no default label, so a kind outside the list falls through to "?" instead of leaving
// the function without a value.
const char* KindName(EChildKind kind) {
    switch (kind) {
        case EChildKind::Texture:
            return "IDirect3DTexture9";
        case EChildKind::CubeTexture:
            return "IDirect3DCubeTexture9";
        case EChildKind::VolumeTexture:
            return "IDirect3DVolumeTexture9";
        case EChildKind::Surface:
            return "IDirect3DSurface9";
        case EChildKind::VertexBuffer:
            return "IDirect3DVertexBuffer9";
        case EChildKind::IndexBuffer:
            return "IDirect3DIndexBuffer9";
        case EChildKind::Declaration:
            return "IDirect3DVertexDeclaration9";
        case EChildKind::VertexShader:
            return "IDirect3DVertexShader9";
        case EChildKind::PixelShader:
            return "IDirect3DPixelShader9";
    }
    return "?";
}

const char* PoolName(D3DPOOL pool) {
    switch (pool) {
        case D3DPOOL_DEFAULT:
            return "default";
        case D3DPOOL_MANAGED:
            return "managed";
        case D3DPOOL_SYSTEMMEM:
            return "system memory";
        case D3DPOOL_SCRATCH:
            return "scratch";
    }
    return "?";
}

// The downcast is unchecked: the object behind the interface must really be a CResource.
CResource& ResourceOf(IDirect3DResource9& resource) {
    return static_cast<CResource&>(CDeviceChild::Of(resource));
}

// Counts the levels down to 1x1x1 by halving the largest extent, rounding down. 256x64 gives 9
// levels (256, 128, 64, 32, 16, 8, 4, 2, 1), and an extent of 5 gives 3 (5, 2, 1).
UINT FullLevelCount(UINT width, UINT height, UINT depth) {
    UINT largest = std::max({width, height, depth});
    UINT levels = 1;
    while (largest > 1) {
        largest /= 2;
        ++levels;
    }
    return levels;
}

// A power of two has one bit set, and value - 1 flips that bit and those below it, so the AND is
// zero. Zero would pass that test as well and is excluded first.
bool IsPowerOfTwo(UINT value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Flags a lock may carry; DISCARD and NOOVERWRITE only on dynamic resources (NOOVERWRITE on buffers only),
// never with READONLY, and READONLY never on a write-only buffer.
HRESULT CheckLockFlags(const CResource& resource, DWORD flags, bool buffer) {
    // NOOVERWRITE belongs to buffers and NO_DIRTY_UPDATE to images, so each kind refuses the
    // other's flag as an unknown bit.
    const DWORD allowed = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK | D3DLOCK_DONOTWAIT |
                          (buffer ? D3DLOCK_NOOVERWRITE : D3DLOCK_NO_DIRTY_UPDATE);
    const DWORD renaming = D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE;
    // A resource that is not lockable refuses here whatever the flags are, a read-only lock
    // included.
    if ((flags & ~allowed) != 0 || !resource.lockable) {
        return D3DERR_INVALIDCALL;
    }
    if ((flags & renaming) != 0 && (resource.usage & D3DUSAGE_DYNAMIC) == 0) {
        return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DLOCK_READONLY) != 0 &&
        ((flags & renaming) != 0 || (resource.usage & D3DUSAGE_WRITEONLY) != 0)) {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Offset of a rectangle inside a level; block-compressed rectangles keep to whole blocks.
HRESULT RectOffset(const CResource& resource, const SSubresource& level, const win32::RECT* rect,
                   std::size_t* offset) {
    *offset = 0;
    // No rectangle means the whole level, which starts at offset 0.
    if (rect == nullptr) {
        return D3D_OK;
    }
    // The tests run left to right, so negative edges are gone before right and bottom are cast to
    // unsigned. Empty and inverted rectangles are refused too.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > level.width || static_cast<UINT>(rect->bottom) > level.height) {
        return D3DERR_INVALIDCALL;
    }
    // The result is dereferenced without a check, so the resource needs a format that FindFormat
    // knows. Buffers lock through LockBuffer and do not come here.
    const SFormatInfo& info = *FindFormat(resource.format);
    const UINT left = static_cast<UINT>(rect->left);
    const UINT top = static_cast<UINT>(rect->top);
    if (info.blockCompressed) {
        // A right or bottom edge may also lie on the level's own edge, because small or odd levels
        // end inside a block. In a level 10 wide, right edges of 8 and 10 pass and 9 does not.
        const auto edgeAligned = [](UINT edge, UINT size) { return edge % 4 == 0 || edge == size; };
        // Rows and columns below are counted in blocks of 4x4, and info.bytes is the size of one
        // block. Left 8 and top 4 with 8-byte blocks give one rowPitch plus 2 * 8 = 16 bytes.
        if (left % 4 != 0 || top % 4 != 0 || !edgeAligned(static_cast<UINT>(rect->right), level.width) ||
            !edgeAligned(static_cast<UINT>(rect->bottom), level.height)) {
            return D3DERR_INVALIDCALL;
        }
        *offset = std::size_t{top / 4} * level.rowPitch + std::size_t{left / 4} * info.bytes;
    } else {
        *offset = std::size_t{top} * level.rowPitch + std::size_t{left} * info.bytes;
    }
    return D3D_OK;
}

// The three-dimensional counterpart of RectOffset: it checks the box against the level, lets
// RectOffset place the corner within a slice and then skips Front whole slices.
HRESULT BoxOffset(const CResource& resource, const SSubresource& level, const D3DBOX* box,
                  std::size_t* offset) {
    *offset = 0;
    if (box == nullptr) {
        return D3D_OK;
    }
    if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
        box->Right > level.width || box->Bottom > level.height || box->Back > level.depth) {
        return D3DERR_INVALIDCALL;
    }
    // The box already lies within the level, so its unsigned edges are known before they become
    // signed ones.
    const win32::RECT rect = {static_cast<LONG>(box->Left), static_cast<LONG>(box->Top),
                              static_cast<LONG>(box->Right), static_cast<LONG>(box->Bottom)};
    // The slice offset is added even when RectOffset refuses a misaligned block, so the offset has
    // a meaning only together with a success result.
    const HRESULT result = RectOffset(resource, level, &rect, offset);
    *offset += std::size_t{box->Front} * level.slicePitch;
    return result;
}

// Takes the format, usage and pool from the resource and the size from one level. The type is
// SURFACE even when the resource is a texture, since what is described is a single level of it.
void FillSurfaceDesc(const CResource& resource, const SSubresource& level, D3DSURFACE_DESC* desc) {
    *desc = {resource.format, D3DRTYPE_SURFACE,     resource.usage,
             resource.pool,   resource.multiSample, resource.multiSampleQuality,
             level.width,     level.height};
}

// Pool rules shared by images and buffers: an Ex device has no managed pool, render targets and
// depth buffers live in the default pool, and dynamic resources cannot be managed.
HRESULT CheckPool(const CDevice& device, D3DPOOL pool, DWORD usage) {
    if (pool > D3DPOOL_SCRATCH || (device.ex && pool == D3DPOOL_MANAGED)) {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != D3DPOOL_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Checks what all image resources share; fills the level count (0 asks for the full chain).
HRESULT CheckImage(const CDevice& device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth,
                   UINT* levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // Usage bits outside this set are refused below, so a flag that only buffers take, such as
    // WRITEONLY, makes image creation fail.
    constexpr DWORD kImageUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC;
    // This limit applies to both width and depth. Textures without depth pass a depth of 1, so for
    // them it matters for the width alone.
    const UINT largest =
        type == D3DRTYPE_VOLUMETEXTURE ? device.caps.MaxVolumeExtent : device.caps.MaxTextureWidth;
    const UINT tallest =
        type == D3DRTYPE_VOLUMETEXTURE ? device.caps.MaxVolumeExtent : device.caps.MaxTextureHeight;
    if (width == 0 || height == 0 || depth == 0 || width > largest || height > tallest || depth > largest) {
        return D3DERR_INVALIDCALL;
    }
    // A depth of 1 counts as a power of two, so 2D and cube textures are not refused for it.
    if ((device.caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 &&
        (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || !IsPowerOfTwo(depth))) {
        return D3DERR_INVALIDCALL;
    }
    // RENDERTARGET and DEPTHSTENCIL are each fine alone; the comparison with both bits refuses the
    // two together.
    if ((usage & ~kImageUsage) != 0 ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ==
            (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL) ||
        win32::FAILED(CheckPool(device, pool, usage)) ||
        win32::FAILED(CheckFormatSupport(usage, type, format))) {
        return D3DERR_INVALIDCALL;
    }
    // More levels than a full chain are refused: a 256x256 image may ask for 1 to 9, or for 0,
    // which becomes 9.
    const UINT full = FullLevelCount(width, height, depth);
    if (*levels > full) {
        return D3DERR_INVALIDCALL;
    }
    if (*levels == 0) {
        *levels = full;
    }
    return D3D_OK;
}

// Allocates a new resource's contents, then publishes it.
template <class TObject, class TInterface>
HRESULT Publish(std::unique_ptr<TObject> object, std::uint64_t size, TInterface** out) {
    // Zero is how Layout reports a resource that is too large, so it must not be taken for an
    // empty allocation.
    if (size == 0) {
        return E_OUTOFMEMORY;
    }
    // On failure the unique_ptr destroys the object, and the CResource destructor gives back any
    // video memory that Allocate had charged.
    const HRESULT allocated = object->Allocate(size);
    if (win32::FAILED(allocated)) {
        return allocated;
    }
    return PublishChild(std::move(object), out);
}

// Edges that coincide count as inside, so a rectangle contains itself. Clear relies on this when a
// target is cleared again over the same area.
bool Contains(const win32::RECT& outer, const win32::RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A texel whose mask has no bit set in any of its bytes would leave memory as it is, so Clear can
// drop it.
bool WritesNothing(const SClearTexel& texel) {
    return std::all_of(texel.mask, texel.mask + texel.bytes, [](BYTE bits) { return bits == 0; });
}

}  // namespace

CDeviceChild::CDeviceChild(CDevice& device, EChildKind kind) : device(device), kind(kind) {}

// An object whose Register did not run, such as one whose allocation failed in Publish, is not in
// the device's list and must not be unlinked.
CDeviceChild::~CDeviceChild() {
    if (listed) {
        device.Unlink(*this);
    }
}

// listed is set after Link returns, so the destructor unlinks just those objects that were really
// linked.
void CDeviceChild::Register() {
    device.Link(*this);
    listed = true;
    RegisterLive();
}

// A surface inside a texture has no count of its own in use: its calls go to the container, so
// holding a level surface keeps the whole texture alive.
ULONG CDeviceChild::AddRefPublic() {
    if (container != nullptr) {
        return container->AddRefPublic();
    }
    const std::uint64_t before = counts.fetch_add(kPublicOne, std::memory_order_acq_rel);
    // Going from zero to one public reference takes one reference on the device, and ReleasePublic
    // drops it at the way back to zero. This can happen more than once in an object's life, when
    // internal references keep it between two periods of public use.
    if ((before >> 32) == 0) {
        device.AddRef();
    }
    // The result comes from the value this call replaced, not from a second read, so it stays
    // right when other threads count at the same time.
    return static_cast<ULONG>(before >> 32) + 1;
}

ULONG CDeviceChild::ReleasePublic() {
    if (container != nullptr) {
        return container->ReleasePublic();
    }
    // A compare-exchange loop is used instead of a plain subtraction because a public count of
    // zero must stay zero. Subtracting there would wrap the upper half and make a dead object look
    // heavily referenced. A failed exchange reloads before, so the zero test runs again on the new
    // value.
    std::uint64_t before = counts.load(std::memory_order_acquire);
    do {
        if ((before >> 32) == 0) {
            return 0;  // released more often than referenced: nothing left to drop
        }
    } while (!counts.compare_exchange_weak(before, before - kPublicOne, std::memory_order_acq_rel));
    // The whole value decides about destruction and the upper half about the device. With one
    // public and two internal references, after is 2: left is 0 and the device reference goes, but
    // the object stays until ReleaseInternal drops the last one.
    const std::uint64_t after = before - kPublicOne;
    const ULONG left = static_cast<ULONG>(after >> 32);
    if (left == 0) {
        // The device is remembered first because Destroy deletes this object and its members with
        // it. The device reference is dropped last, since the destructors still call into the
        // device.
        CDevice& owner = device;
        if (after == 0) {
            Destroy();
        }
        owner.Release();
    }
    return left;
}

// Internal references take no device reference, so holding one keeps the object but does not by
// itself keep its device.
void CDeviceChild::AddRefInternal() {
    if (container != nullptr) {
        container->AddRefInternal();
        return;
    }
    counts.fetch_add(1, std::memory_order_acq_rel);
}

void CDeviceChild::ReleaseInternal() {
    if (container != nullptr) {
        container->ReleaseInternal();
        return;
    }
    // The previous value is compared as a whole: 1 means no public references and this was the
    // last internal one. With a public reference still held it would read 0x00000001'00000001, and
    // ReleasePublic destroys the object later. Each call must match an AddRefInternal, or the
    // subtraction borrows from the public half.
    if (counts.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Destroy();
    }
}

// The object must have been created with new, and a caller must not touch its members after this
// returns.
void CDeviceChild::Destroy() {
    delete this;
}

// Answers false for an object with no public references, so one that is kept by internal
// references alone is not listed as live.
bool CDeviceChild::DescribeLive(SLiveObject* live) const {
    const ULONG references = PublicCount();
    if (references == 0) {
        return false;
    }
    live->kind = KindName(kind);
    live->references = references;
    // The device's address, written as a decimal number, tells objects of different devices apart.
    live->description = "of device " + std::to_string(reinterpret_cast<std::uintptr_t>(&device));
    // Shaders and declarations are device children but not resources, so pool and size are added
    // just for those that pass the cast.
    if (const auto* resource = dynamic_cast<const CResource*>(this)) {
        live->description += std::string(", ") + PoolName(resource->pool) + " pool, " +
                             std::to_string(resource->Bytes()) + " bytes";
    }
    return true;
}

// The serial is drawn from the device's counter, so two resources of one device differ even if the
// second is built at the address of the first. Relaxed order is enough because only the uniqueness
// of the number matters. The fetch_add returns the old value, hence the + 1.
CResource::CResource(CDevice& device, EChildKind kind, D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage,
                     D3DPOOL pool)
    : CDeviceChild(device, kind),
      type(type),
      format(format),
      usage(usage),
      pool(pool),
      serial(device.resourceSerials.fetch_add(1, std::memory_order_relaxed) + 1) {}

// Undoes what Allocate did: the charge is refunded and the storage is offered to the device for
// reuse by NewContents and CopyContents. A level surface has neither, because its bytes belong to
// its owner.
CResource::~CResource() {
    if (chargedBytes != 0) {
        device.RefundVideoMemory(chargedBytes);
    }
    if (contents) {
        device.KeepSpareContents(std::move(contents));
    }
}

// Computes where each face and level lies in one block of bytes, without allocating anything.
// Subresources are stored face by face with the levels of a face together, so the index is face *
// levels + level, and the cube texture methods and ViewTextureContents count on that order.
// Returns the total size, or 0 if it is too large; subresources is then incomplete and the object
// must be given up.
std::uint64_t CResource::Layout(UINT faces, UINT levels, UINT width, UINT height, UINT depth) {
    const SFormatInfo* info = FindFormat(format);
    // Buffers (no format of their own) are never padded.
    const bool padded = info != nullptr && CurrentPitchMode() == EPitchMode::Padded;
    levelCount = levels;
    subresources.clear();
    std::uint64_t offset = 0;
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            SSubresource sub{};
            // Each extent shrinks on its own and stops at 1. Level 7 of a 256x64 texture is 2x1,
            // since 64 >> 7 is 0 and is raised to 1.
            sub.width = std::max(1u, width >> level);
            sub.height = std::max(1u, height >> level);
            sub.depth = std::max(1u, depth >> level);
            // For a buffer the width is its length in bytes, so it becomes one row of that many
            // bytes.
            const std::uint64_t rowBytes = info != nullptr ? PackedRowBytes(*info, sub.width) : sub.width;
            // In padded mode a row of 100 bytes is rounded up to 128 and gets a pitch of 192, and
            // a row of 64 gets 128. Code that steps by packed row size instead of rowPitch
            // therefore goes wrong in this mode.
            const std::uint64_t pitch = padded ? (rowBytes + kPaddedPitchAlignment - 1) /
                                                         kPaddedPitchAlignment * kPaddedPitchAlignment +
                                                     kPaddedPitchAlignment
                                               : rowBytes;
            sub.rows = info != nullptr ? RowCount(*info, sub.height) : sub.height;
            // Calculated in 64 bits and limited to INT_MAX, because locks report row and slice
            // pitch as signed INT values.
            const std::uint64_t slice = pitch * sub.rows;
            if (slice > INT_MAX) {
                return 0;
            }
            sub.rowPitch = static_cast<UINT>(pitch);
            sub.slicePitch = static_cast<UINT>(slice);
            sub.offset = static_cast<std::size_t>(offset);
            sub.size = static_cast<std::size_t>(slice * sub.depth);
            offset += slice * sub.depth;
            // Checking after each subresource keeps the sum from wrapping: a slice is below 2^31
            // and a depth fits in 32 bits, so one step adds less than 2^63 to an offset of at most
            // 2^31.
            if (offset > kLargestResource) {
                return 0;
            }
            subresources.push_back(sub);
        }
    }
    return offset;
}

HRESULT CResource::Allocate(std::uint64_t size) {
    if (size > kLargestResource) {
        return E_OUTOFMEMORY;
    }
    // Just the default pool is charged against the device's video memory; the other pools skip
    // this step.
    if (pool == D3DPOOL_DEFAULT) {
        if (!device.ChargeVideoMemory(size)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        // Recorded before the storage is allocated, so that if NewContents throws, the destructor
        // still refunds the charge.
        chargedBytes = size;
    }
    try {
        NewContents(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    allocatedBytes = size;
    return D3D_OK;
}

// Gives the resource new storage and forgets the old bytes. Used for the first allocation and for
// a DISCARD lock on contents that something else still holds.
void CResource::NewContents(std::size_t size) {
    // Screens and targets take fresh zero pages: spare storage would have to be zeroed before its first
    // clear or draw, and a target that is never drawn to then costs no memory writes at all.
    const bool target = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    std::shared_ptr<SContents> fresh = target ? nullptr : device.TakeSpareContents(size);
    const bool spare = fresh != nullptr;
    if (!spare) {
        // If this throws, contents, the kept clears and the undefined marks are still as they
        // were, because nothing has been changed yet.
        fresh = std::make_shared<SContents>(size);
    }
    contents = std::move(fresh);
    // Kept clears were meant for the old bytes and must not be written over the new ones.
    keptClears.clear();
    // Spare storage still carries the bytes of its previous use, so each subresource is marked and
    // zeroed by Define when first needed. Newly made contents count as defined from the start.
    for (SSubresource& sub : subresources) {
        sub.undefined = spare;
    }
    undefinedCount = spare ? static_cast<UINT>(subresources.size()) : 0;
}

// Zeroes a subresource the first time someone needs its bytes, and does nothing after that.
// undefinedCount must equal the number of marked subresources, because DefineAll trusts it to skip
// the loop.
void CResource::Define(SSubresource& sub) {
    if (sub.undefined) {
        std::fill_n(contents->bytes.data() + sub.offset, sub.size, BYTE{0});
        sub.undefined = false;
        --undefinedCount;
    }
}

void CResource::DefineAll() {
    if (undefinedCount == 0) {
        return;
    }
    for (SSubresource& sub : subresources) {
        Define(sub);
    }
}

// Must run before writing into contents directly. It ends with storage that is fully defined and
// held by this resource alone. Defining comes first so that a copy does not read leftover bytes.
void CResource::PrepareWrite() {
    DefineAll();
    // Another holder, such as a frame's log, must keep seeing the old bytes, so the resource moves
    // to a copy and tells the device that its contents are now a different object.
    if (contents.use_count() > 1) {
        CopyContents();
        device.MarkContentsChanged();
    }
}

void CResource::CopyContents() {
    // A resource written every frame while the last frame's log holds its bytes copies them every frame:
    // into the spare storage the log before that gave back, so a steady frame allocates nothing.
    const std::size_t size = contents->bytes.size();
    // The bytes are overwritten at once, so, unlike in NewContents, spare storage needs no
    // undefined marks here.
    std::shared_ptr<SContents> copy = device.TakeSpareContents(size);
    if (copy != nullptr) {
        std::memcpy(copy->bytes.data(), contents->bytes.data(), size);
    } else {
        copy = std::make_shared<SContents>(*contents);
    }
    contents = std::move(copy);
}

// Notes a clear instead of writing it; WriteClears or WriteAllClears writes it once the bytes are
// needed. The list runs from oldest to newest, so where clears overlap the later one wins. An
// earlier clear that reaches outside this rectangle stays complete and is simply overwritten in
// part. The rectangle must lie inside the subresource, since FillRect does not check it.
void CResource::Clear(UINT index, const win32::RECT& rect, const SClearTexel& texel) {
    // An earlier clear inside the rectangle keeps only the bits this one leaves alone; one that keeps none
    // goes.
    for (SKeptClear& earlier : keptClears) {
        if (earlier.index == index && Contains(rect, earlier.rect)) {
            for (UINT b = 0; b < texel.bytes; ++b) {
                // An earlier mask of FF FF FF FF under a new mask of FF FF FF 00 keeps 00 00 00
                // FF. If the new mask covers all of the earlier one nothing remains, and the entry
                // is erased below.
                earlier.texel.mask[b] = static_cast<BYTE>(earlier.texel.mask[b] & ~texel.mask[b]);
            }
        }
    }
    std::erase_if(keptClears, [](const SKeptClear& earlier) { return WritesNothing(earlier.texel); });
    // The same rectangle as the last clear (depth, then stencil): one texel with the bits of both.
    if (!keptClears.empty()) {
        // Only the newest entry may be merged. An older one could be overlapped by a clear in
        // between, and merging into it would change which of the two is written last.
        SKeptClear& last = keptClears.back();
        const win32::RECT& r = last.rect;
        if (last.index == index && r.left == rect.left && r.top == rect.top && r.right == rect.right &&
            r.bottom == rect.bottom) {
            // Masked bits of the value come from the new clear and the rest from the old one.
            // Masks FF FF FF 00 and 00 00 00 FF join to FF FF FF FF, which lets FillRect take its
            // fast path.
            for (UINT b = 0; b < texel.bytes; ++b) {
                last.texel.value[b] = static_cast<BYTE>((last.texel.value[b] & ~texel.mask[b]) |
                                                        (texel.value[b] & texel.mask[b]));
                last.texel.mask[b] = static_cast<BYTE>(last.texel.mask[b] | texel.mask[b]);
            }
            return;
        }
    }
    // Writing the full list empties it, so it stays bounded and the new clear starts a fresh one.
    if (keptClears.size() == kKeptClearLimit) {
        WriteAllClears();
    }
    keptClears.push_back({index, rect, texel});
}

// Writes the kept clears of one subresource and leaves those of the others waiting. The order
// between subresources does not matter, because they share no bytes.
void CResource::WriteClears(UINT index) {
    const auto forIndex = [index](const SKeptClear& kept) { return kept.index == index; };
    // Tested before PrepareWrite, which may copy the whole resource; without a clear to write,
    // that work would be wasted.
    if (std::none_of(keptClears.begin(), keptClears.end(), forIndex)) {
        return;
    }
    PrepareWrite();
    for (const SKeptClear& kept : keptClears) {
        if (kept.index == index) {
            FillRect(kept.index, kept.rect, kept.texel);
        }
    }
    // Erased only after the writing: if PrepareWrite throws, the clears are still kept and can be
    // written later.
    std::erase_if(keptClears, forIndex);
}

void CResource::WriteAllClears() {
    if (keptClears.empty()) {
        return;
    }
    // One call serves all the fills below, as it makes the whole storage writable and not just one
    // subresource.
    PrepareWrite();
    for (const SKeptClear& kept : keptClears) {
        FillRect(kept.index, kept.rect, kept.texel);
    }
    keptClears.clear();
}

// Writes directly into contents, so PrepareWrite must have run. Positions are counted in texels of
// texel.bytes each, and the rectangle must not be empty, because the first texel is written
// unconditionally.
void CResource::FillRect(UINT index, const win32::RECT& rect, const SClearTexel& texel) {
    const SSubresource& sub = subresources[index];
    const UINT bytes = texel.bytes;
    BYTE* first = contents->bytes.data() + sub.offset + std::size_t(rect.top) * sub.rowPitch +
                  std::size_t(rect.left) * bytes;
    const std::size_t rowBytes = std::size_t(rect.right - rect.left) * bytes;
    if (std::all_of(texel.mask, texel.mask + bytes, [](BYTE bits) { return bits == 0xFF; })) {
        // Every texel is the same: write the first, fill the row by doubling, then copy the row down.
        std::memcpy(first, texel.value, bytes);
        for (std::size_t filled = bytes; filled < rowBytes;) {
            // The part already filled is the source for the next, and chunk never exceeds it, so
            // source and target do not overlap. A row of 40 bytes with 4-byte texels grows 4, 8,
            // 16, 32, 40, the last step copying just 8.
            const std::size_t chunk = std::min(filled, rowBytes - filled);
            std::memcpy(first + filled, first, chunk);
            filled += chunk;
        }
        for (LONG y = rect.top + 1; y < rect.bottom; ++y) {
            std::memcpy(first + std::size_t(y - rect.top) * sub.rowPitch, first, rowBytes);
        }
        return;
    }
    // Some bits must survive, for instance stencil under a depth clear, so each byte is read, its
    // masked bits replaced and the result written back.
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        BYTE* row = first + std::size_t(y - rect.top) * sub.rowPitch;
        for (BYTE* at = row; at < row + rowBytes; at += bytes) {
            for (UINT b = 0; b < bytes; ++b) {
                at[b] = static_cast<BYTE>((at[b] & ~texel.mask[b]) | (texel.value[b] & texel.mask[b]));
            }
        }
    }
}

// The common lock behind surfaces, volumes and buffers. It returns the start of the subresource,
// and the caller adds its own offset; whole says that the caller locks all of it. Callers hold the
// device guard.
HRESULT CResource::LockSubresource(UINT index, DWORD flags, bool buffer, bool whole, BYTE** bits) {
    const HRESULT checked = CheckLockFlags(*this, flags, buffer);
    if (win32::FAILED(checked)) {
        return checked;
    }
    SSubresource& sub = subresources[index];
    // A subresource can be locked once at a time, while others of the same resource may be locked
    // alongside it.
    if (sub.locked) {
        return D3DERR_INVALIDCALL;
    }
    const bool writes = (flags & D3DLOCK_READONLY) == 0;
    // A writing lock must not change bytes that another holder still reads, so shared contents are
    // replaced first. NOOVERWRITE skips this: the caller promises to leave alone the data already
    // in use, and writes into the shared storage.
    try {
        // Contents a log holds are defined (logging defines them), so the copy reads no undefined bytes.
        if (writes && (flags & D3DLOCK_NOOVERWRITE) == 0 && contents.use_count() > 1) {
            if ((flags & D3DLOCK_DISCARD) != 0) {
                // The old bytes stay with the frames that drew them; the caller fills new ones.
                NewContents(contents->bytes.size());
            } else {
                CopyContents();
            }
            // Both branches above leave contents pointing to a different object, and the device
            // has to learn of it.
            device.MarkContentsChanged();
        }
        // Kept clears are older than this lock, so they must be in memory before the caller
        // writes, or they would later erase the new data. A read-only lock needs them too, to show
        // the cleared texels. Coming after the copy, this finds storage that is no longer shared
        // and does not copy it again.
        WriteClears(index);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (sub.undefined && writes && whole) {
        // The caller is about to fill the whole of it: no need to zero it first.
        sub.undefined = false;
        --undefinedCount;
    }
    // Has an effect for read-only and partial locks, where the caller could otherwise see or leave
    // behind bytes of an earlier resource.
    Define(sub);
    sub.locked = true;
    // Counts the locked subresources of the whole resource, while the flag in each one stops a
    // second lock.
    ++lockCount;
    *bits = contents->bytes.data() + sub.offset;
    return D3D_OK;
}

// The lock handed out a pointer into contents itself, so there is nothing to copy back; only the
// lock state changes. Unlocking what is not locked is an error.
HRESULT CResource::UnlockSubresource(UINT index) {
    SSubresource& sub = subresources[index];
    if (!sub.locked) {
        return D3DERR_INVALIDCALL;
    }
    sub.locked = false;
    --lockCount;
    return D3D_OK;
}

bool CResource::FillView(UINT index, SContentView* view) {
    if (view == nullptr || index >= subresources.size() || !contents) {
        return false;
    }
    // Both steps come before the pointer is taken: the kept clears must show in the view, and
    // writing them may move the resource to new storage. The pointer is good only as long as
    // contents is not replaced.
    WriteClears(index);
    SSubresource& sub = subresources[index];
    Define(sub);
    *view = {contents->bytes.data() + sub.offset,
             sub.rowPitch,
             sub.slicePitch,
             sub.width,
             sub.height,
             sub.depth,
             format};
    return true;
}

// --- surfaces -------------------------------------------------------------------------------------------

CSurface::CSurface(CDevice& device, D3DFORMAT format, DWORD usage, UINT width, UINT height)
    : CResourceOf(device, EChildKind::Surface, D3DRTYPE_SURFACE, format, usage, D3DPOOL_DEFAULT),
      storage(*this),
      index(0) {
    // The result is not needed here. If Layout gives up, subresources stays empty, and
    // CreateStandaloneSurface recognises the failure by that.
    Layout(1, 1, width, height, 1);
}

// A view of one subresource of a texture. It gets no layout or storage of its own: descriptions
// and locks go through storage to the owner.
CSurface::CSurface(CResource& owner, UINT index)
    : CResourceOf(owner.device, EChildKind::Surface, D3DRTYPE_SURFACE, owner.format, owner.usage, owner.pool),
      storage(owner),
      index(index) {
    // From here on reference calls go to the owner. The owner holds the surface in a unique_ptr,
    // so the surface lives exactly as long as the texture does and is not deleted by a count of
    // its own.
    container = &owner;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
    CSurface& surface = static_cast<CSurface&>(*this);
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = surface.device.Guard();
    // For a level surface this reports the texture's format, usage and pool with the size of that
    // level.
    FillSurfaceDesc(surface.Storage(), surface.Level(), desc);
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* lockedRect, const win32::RECT* rect, DWORD flags) {
    CSurface& surface = static_cast<CSurface&>(*this);
    if (lockedRect == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = surface.device.Guard();
    CResource& storage = surface.Storage();
    // The reference stays valid through the lock, because new contents change the fields of the
    // subresources but not the vector that holds them.
    const SSubresource& level = surface.Level();
    std::size_t offset = 0;
    HRESULT result = RectOffset(storage, level, rect, &offset);
    BYTE* bits = nullptr;
    if (win32::SUCCEEDED(result)) {
        // The position of the level in the owner's list is its index, found by subtracting the
        // address of the first element.
        const UINT index = static_cast<UINT>(&level - storage.subresources.data());
        // Only a null rectangle counts as whole. A rectangle that happens to span the full level
        // is treated as partial, so undefined bytes are zeroed first. On failure the caller gets a
        // null pointer and a pitch of 0.
        result = storage.LockSubresource(index, flags, false, rect == nullptr, &bits);
    }
    *lockedRect = win32::SUCCEEDED(result) ? D3DLOCKED_RECT{static_cast<INT>(level.rowPitch), bits + offset}
                                           : D3DLOCKED_RECT{0, nullptr};
    return result;
}

HRESULT IDirect3DSurface9::UnlockRect() {
    CSurface& surface = static_cast<CSurface&>(*this);
    auto guard = surface.device.Guard();
    CResource& storage = surface.Storage();
    return storage.UnlockSubresource(static_cast<UINT>(&surface.Level() - storage.subresources.data()));
}

DWORD IDirect3DBaseTexture9::GetLevelCount() {
    return ResourceOf(*this).levelCount;
}

// --- 2D textures ------------------------------------------------------------------------------------------

CTexture::CTexture(CDevice& device, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : CResourceOf(device, EChildKind::Texture, D3DRTYPE_TEXTURE, format, usage, pool) {
    // In the default pool a texture must be dynamic to be locked; the other pools need no flag.
    // Render targets and depth textures refuse locks, which is why LockRenderTargetForTest has to
    // lift the refusal.
    lockable = (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0) &&
               (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0;
}

// Needs levelCount, so Layout must have run. The surfaces are made once, so repeated
// GetSurfaceLevel calls for a level return the same object.
void CTexture::MakeLevelSurfaces() {
    for (UINT level = 0; level < levelCount; ++level) {
        levelSurfaces.push_back(std::make_unique<CSurface>(*this, level));
    }
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    CTexture& texture = static_cast<CTexture&>(*this);
    if (desc == nullptr || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    FillSurfaceDesc(texture, texture.subresources[level], desc);
    return D3D_OK;
}

// The surface stays owned by the texture. The reference taken for the caller counts on the texture
// and is given back by releasing the surface.
HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    CTexture& texture = static_cast<CTexture&>(*this);
    if (surface == nullptr || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    *surface = texture.levelSurfaces[level].get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const win32::RECT* rect,
                                    DWORD flags) {
    CTexture& texture = static_cast<CTexture&>(*this);
    if (lockedRect == nullptr || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    // The level surface locks the texture's own storage and takes the device guard itself, so none
    // is taken here.
    return texture.levelSurfaces[level]->LockRect(lockedRect, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
    CTexture& texture = static_cast<CTexture&>(*this);
    if (level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    return texture.levelSurfaces[level]->UnlockRect();
}

// --- cube textures ----------------------------------------------------------------------------------------

CCubeTexture::CCubeTexture(CDevice& device, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : CResourceOf(device, EChildKind::CubeTexture, D3DRTYPE_CUBETEXTURE, format, usage, pool) {
    // The rule of 2D textures again: default-pool cubes must be dynamic, and render targets refuse
    // locks.
    lockable =
        (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0) && (usage & D3DUSAGE_RENDERTARGET) == 0;
}

// Runs after Layout and makes one surface per face and level, in the order of subresources. A cube
// with edge 64 and a full chain has 6 * 7 = 42.
void CCubeTexture::MakeFaceSurfaces() {
    for (UINT index = 0; index < subresources.size(); ++index) {
        faceSurfaces.push_back(std::make_unique<CSurface>(*this, index));
    }
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    CCubeTexture& texture = static_cast<CCubeTexture&>(*this);
    if (desc == nullptr || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    // The entry of the first face is used, since the same level has the same size on all six.
    FillSurfaceDesc(texture, texture.subresources[level], desc);
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                 IDirect3DSurface9** surface) {
    CCubeTexture& texture = static_cast<CCubeTexture&>(*this);
    // The face is checked as well as the level, because a value past the last face would index
    // beyond faceSurfaces.
    if (surface == nullptr || face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    *surface = texture.faceSurfaces[face * texture.levelCount + level].get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect,
                                        const win32::RECT* rect, DWORD flags) {
    CCubeTexture& texture = static_cast<CCubeTexture&>(*this);
    if (lockedRect == nullptr || face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    // With 7 levels, level 3 of face 2 is entry 2 * 7 + 3 = 17, the same index that Layout gave
    // its subresource.
    return texture.faceSurfaces[face * texture.levelCount + level]->LockRect(lockedRect, rect, flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    CCubeTexture& texture = static_cast<CCubeTexture&>(*this);
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    return texture.faceSurfaces[face * texture.levelCount + level]->UnlockRect();
}

// --- volume textures --------------------------------------------------------------------------------------

CVolumeTexture::CVolumeTexture(CDevice& device, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : CResourceOf(device, EChildKind::VolumeTexture, D3DRTYPE_VOLUMETEXTURE, format, usage, pool) {
    // Targets need no test here, because CreateVolumeTexture refuses both target usages.
    lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
}

HRESULT IDirect3DVolumeTexture9::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    CVolumeTexture& texture = static_cast<CVolumeTexture&>(*this);
    if (desc == nullptr || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    const SSubresource& sub = texture.subresources[level];
    *desc = {texture.format, D3DRTYPE_VOLUME, texture.usage, texture.pool, sub.width, sub.height, sub.depth};
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* lockedBox, const D3DBOX* box,
                                         DWORD flags) {
    CVolumeTexture& texture = static_cast<CVolumeTexture&>(*this);
    if (lockedBox == nullptr || level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = texture.device.Guard();
    // A volume texture has a single face, so the level number is also the subresource index.
    const SSubresource& sub = texture.subresources[level];
    std::size_t offset = 0;
    HRESULT result = BoxOffset(texture, sub, box, &offset);
    BYTE* bits = nullptr;
    if (win32::SUCCEEDED(result)) {
        // As with surfaces, only a null box counts as locking the whole level. The result box gets
        // both pitches, for stepping between rows and between slices.
        result = texture.LockSubresource(level, flags, false, box == nullptr, &bits);
    }
    *lockedBox = win32::SUCCEEDED(result) ? D3DLOCKED_BOX{static_cast<INT>(sub.rowPitch),
                                                          static_cast<INT>(sub.slicePitch), bits + offset}
                                          : D3DLOCKED_BOX{0, 0, nullptr};
    return result;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level) {
    CVolumeTexture& texture = static_cast<CVolumeTexture&>(*this);
    if (level >= texture.levelCount) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = texture.device.Guard();
    return texture.UnlockSubresource(level);
}

// --- buffers ----------------------------------------------------------------------------------------------

namespace {

// The call name is what the call log shows for this buffer kind.
HRESULT LockBuffer(CResource& buffer, const char* call, UINT offset, UINT size, void** data, DWORD flags) {
    // Logged before the arguments are checked, so refused calls appear in the log too.
    if (buffer.device.CallLogOn()) [[unlikely]] {
        buffer.device.LogCall(call, {LogNumber(offset), LogNumber(size), LogHex(flags)});
    }
    if (data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *data = nullptr;
    auto guard = buffer.device.Guard();
    const std::uint64_t total = buffer.subresources[0].size;
    // A size of 0 means up to the end: offset 200 in a buffer of 1000 bytes locks 800. With an
    // offset past the end the subtraction is skipped, as it would wrap, and the length of 0 then
    // fails the range test below.
    const std::uint64_t length = size == 0 && offset <= total ? total - offset : size;
    // The sum is made in 64 bits, so a large offset and size cannot wrap round to a small value
    // that passes.
    if (std::uint64_t{offset} + length > total) {
        return D3DERR_INVALIDCALL;
    }
    BYTE* bits = nullptr;
    // A buffer is the single subresource 0. A lock that covers all of it spares zeroing storage
    // the caller is about to fill.
    const HRESULT result = buffer.LockSubresource(0, flags, true, offset == 0 && length == total, &bits);
    if (win32::SUCCEEDED(result)) {
        *data = bits + offset;
    }
    return result;
}

HRESULT UnlockBuffer(CResource& buffer) {
    auto guard = buffer.device.Guard();
    return buffer.UnlockSubresource(0);
}

}  // namespace

CVertexBuffer::CVertexBuffer(CDevice& device, DWORD usage, D3DPOOL pool, DWORD fvf)
    : CResourceOf(device, EChildKind::VertexBuffer, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, usage, pool),
      fvf(fvf) {}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    return LockBuffer(static_cast<CVertexBuffer&>(*this), "LockVertexBuffer", offsetToLock, sizeToLock, data,
                      flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
    return UnlockBuffer(static_cast<CVertexBuffer&>(*this));
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    CVertexBuffer& buffer = static_cast<CVertexBuffer&>(*this);
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, buffer.usage, buffer.pool, buffer.Size(), buffer.fvf};
    return D3D_OK;
}

CIndexBuffer::CIndexBuffer(CDevice& device, DWORD usage, D3DPOOL pool, D3DFORMAT format)
    : CResourceOf(device, EChildKind::IndexBuffer, D3DRTYPE_INDEXBUFFER, format, usage, pool) {}

HRESULT IDirect3DIndexBuffer9::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    return LockBuffer(static_cast<CIndexBuffer&>(*this), "LockIndexBuffer", offsetToLock, sizeToLock, data,
                      flags);
}

HRESULT IDirect3DIndexBuffer9::Unlock() {
    return UnlockBuffer(static_cast<CIndexBuffer&>(*this));
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    CIndexBuffer& buffer = static_cast<CIndexBuffer&>(*this);
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = {buffer.format, D3DRTYPE_INDEXBUFFER, buffer.usage, buffer.pool, buffer.Size()};
    return D3D_OK;
}

// --- creation ---------------------------------------------------------------------------------------------

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture,
                                        win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    auto guard = device.Guard();
    // CheckImage also turns a level count of 0 into the full chain, so Layout below receives the
    // real number.
    if (sharedHandle != nullptr ||
        win32::FAILED(CheckImage(device, D3DRTYPE_TEXTURE, width, height, 1, &levels, usage, format, pool))) {
        return D3DERR_INVALIDCALL;
    }
    // Building the object and its lists can run out of memory. The exception is caught here so
    // that the caller gets a result code instead.
    try {
        auto created = std::make_unique<CTexture>(device, format, usage, pool);
        // Layout sets the level count that MakeLevelSurfaces loops over, so it comes first. A size
        // of 0 is not tested here, because Publish answers for it.
        const std::uint64_t size = created->Layout(1, levels, width, height, 1);
        created->MakeLevelSurfaces();
        return Publish(std::move(created), size, texture);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                            win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    auto guard = device.Guard();
    if (sharedHandle != nullptr || win32::FAILED(CheckImage(device, D3DRTYPE_CUBETEXTURE, edgeLength,
                                                            edgeLength, 1, &levels, usage, format, pool))) {
        return D3DERR_INVALIDCALL;
    }
    try {
        auto created = std::make_unique<CCubeTexture>(device, format, usage, pool);
        // Six faces share one allocation. An edge of 256 with a full chain makes 6 * 9 = 54
        // subresources.
        const std::uint64_t size = created->Layout(6, levels, edgeLength, edgeLength, 1);
        created->MakeFaceSurfaces();
        return Publish(std::move(created), size, texture);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DVolumeTexture9** texture,
                                              win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    auto guard = device.Guard();
    // CheckImage would let the target usages through for formats that support them, so volumes
    // refuse them before asking it.
    if (sharedHandle != nullptr || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 ||
        win32::FAILED(
            CheckImage(device, D3DRTYPE_VOLUMETEXTURE, width, height, depth, &levels, usage, format, pool))) {
        return D3DERR_INVALIDCALL;
    }
    try {
        auto created = std::make_unique<CVolumeTexture>(device, format, usage, pool);
        // Depth is halved from level to level like width and height. Volume levels are locked on
        // the texture itself, so there are no surfaces to make.
        const std::uint64_t size = created->Layout(1, levels, width, height, depth);
        return Publish(std::move(created), size, texture);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    constexpr DWORD kBufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                                   D3DUSAGE_POINTS | D3DUSAGE_DYNAMIC;
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    auto guard = device.Guard();
    // An empty buffer is refused here; its layout would come to 0 bytes, which Publish would
    // report as out of memory instead of an invalid call.
    if (sharedHandle != nullptr || length == 0 || (usage & ~kBufferUsage) != 0 ||
        win32::FAILED(CheckPool(device, pool, usage))) {
        return D3DERR_INVALIDCALL;
    }
    try {
        auto created = std::make_unique<CVertexBuffer>(device, usage, pool, fvf);
        // A buffer is laid out as a single row of length bytes with one level, so its size equals
        // its length.
        const std::uint64_t size = created->Layout(1, 1, length, 1, 1);
        return Publish(std::move(created), size, buffer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    constexpr DWORD kBufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                                   D3DUSAGE_POINTS | D3DUSAGE_DYNAMIC;
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    auto guard = device.Guard();
    // 32-bit indices are accepted only if the device can address vertices beyond what 16 bits
    // reach.
    const bool formatOk =
        format == D3DFMT_INDEX16 || (format == D3DFMT_INDEX32 && device.caps.MaxVertexIndex > 0xFFFF);
    if (sharedHandle != nullptr || length == 0 || !formatOk || (usage & ~kBufferUsage) != 0 ||
        win32::FAILED(CheckPool(device, pool, usage))) {
        return D3DERR_INVALIDCALL;
    }
    try {
        auto created = std::make_unique<CIndexBuffer>(device, usage, pool, format);
        // The length counts bytes, not indices, so the index format does not enter the size.
        const std::uint64_t size = created->Layout(1, 1, length, 1, 1);
        return Publish(std::move(created), size, buffer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

namespace {

HRESULT CreateStandaloneSurface(CDevice& device, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                                D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool lockable,
                                IDirect3DSurface9** surface) {
    // Filled by CheckMultiSampleSupport. The conditions run in order, so it is set before quality
    // is compared with it; with 2 levels, qualities 0 and 1 are valid. A multisampled surface
    // cannot be lockable.
    DWORD qualityLevels = 0;
    if (width == 0 || height == 0 || width > device.caps.MaxTextureWidth ||
        height > device.caps.MaxTextureHeight ||
        win32::FAILED(CheckFormatSupport(usage, D3DRTYPE_SURFACE, format)) ||
        win32::FAILED(CheckMultiSampleSupport(format, multiSample, &qualityLevels)) ||
        quality >= qualityLevels || (lockable && multiSample != D3DMULTISAMPLE_NONE)) {
        return D3DERR_INVALIDCALL;
    }
    try {
        auto created = std::make_unique<CSurface>(device, format, usage, width, height);
        // Set before Publish, so the surface is complete when the caller first receives it.
        created->multiSample = multiSample;
        created->multiSampleQuality = quality;
        created->lockable = lockable;
        // The constructor has already run Layout, and an empty list means that it gave up. The
        // resulting 0 makes Publish answer E_OUTOFMEMORY.
        const std::uint64_t size = created->subresources.empty() ? 0 : created->subresources[0].size;
        return Publish(std::move(created), size, surface);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                             BOOL lockable, IDirect3DSurface9** surface,
                                             win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    if (surface == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    if (sharedHandle != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    // BOOL is an integer, so any value other than zero counts as lockable.
    return CreateStandaloneSurface(device, width, height, format, D3DUSAGE_RENDERTARGET, multiSample,
                                   multisampleQuality, lockable != 0, surface);
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                                    BOOL /*discard*/, IDirect3DSurface9** surface,
                                                    win32::HANDLE* sharedHandle) {
    CDevice& device = DeviceOf(*this);
    if (surface == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    if (sharedHandle != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    // Depth surfaces are created as not lockable, so LockRect on them is refused. The discard
    // argument has no influence on the result.
    return CreateStandaloneSurface(device, width, height, format, D3DUSAGE_DEPTHSTENCIL, multiSample,
                                   multisampleQuality, false, surface);
}

// --- contents for tests -----------------------------------------------------------------------------------

bool ViewSurfaceContents(IDirect3DSurface9* surface, SContentView* view) {
    if (surface == nullptr) {
        return false;
    }
    CSurface& object = static_cast<CSurface&>(*surface);
    auto guard = object.device.Guard();
    CResource& storage = object.Storage();
    return storage.FillView(static_cast<UINT>(&object.Level() - storage.subresources.data()), view);
}

bool ViewTextureContents(IDirect3DBaseTexture9* texture, UINT face, UINT level, SContentView* view) {
    if (texture == nullptr) {
        return false;
    }
    CResource& resource = ResourceOf(*texture);
    auto guard = resource.device.Guard();
    // Textures other than cubes have one face, so a face above 0 is refused instead of being read
    // as some other level.
    const UINT faces = resource.type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    if (face >= faces || level >= resource.levelCount) {
        return false;
    }
    return resource.FillView(face * resource.levelCount + level, view);
}

bool LockRenderTargetForTest(IDirect3DTexture9* texture, D3DLOCKED_RECT* locked) {
    if (texture == nullptr || locked == nullptr) {
        return false;
    }
    CTexture& object = static_cast<CTexture&>(*texture);
    // The guard is held while lockable is changed, so other calls that take it do not see the
    // temporary value.
    auto guard = object.device.Guard();
    if ((object.usage & D3DUSAGE_RENDERTARGET) == 0) {
        return false;
    }
    // The runtime's own lock refuses render targets: this one lifts the refusal for its call only.
    BYTE* bits = nullptr;
    object.lockable = true;
    // A writable lock of level 0 with no flags. Passing false for whole has undefined bytes zeroed
    // first, and kept clears are written, so the test reads what was really drawn. Unlocking does
    // not look at lockable, so the ordinary UnlockRect(0) ends it.
    const HRESULT result = object.LockSubresource(0, 0, false, false, &bits);
    object.lockable = false;
    if (win32::FAILED(result)) {
        return false;
    }
    *locked = {static_cast<INT>(object.subresources[0].rowPitch), bits};
    return true;
}

bool ViewVertexBufferContents(IDirect3DVertexBuffer9* buffer, SContentView* view) {
    if (buffer == nullptr) {
        return false;
    }
    CResource& resource = ResourceOf(*buffer);
    auto guard = resource.device.Guard();
    // A buffer has one subresource, so the view is a single row whose width is the length in
    // bytes.
    return resource.FillView(0, view);
}

bool ViewIndexBufferContents(IDirect3DIndexBuffer9* buffer, SContentView* view) {
    if (buffer == nullptr) {
        return false;
    }
    CResource& resource = ResourceOf(*buffer);
    auto guard = resource.device.Guard();
    return resource.FillView(0, view);
}

}  // namespace d3d9
