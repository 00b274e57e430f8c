/*
 * Loads post effects from a stream and draws them, with one global system holding what they share:
 * the screen quad, the vertex shader caches, the texture creator and the chain of functor
 * creators. A load first adds up the sizes of the effect, its techniques, its texture list and its
 * functors, then places them all in one block, so releasing the effect destroys them in place and
 * frees that block once. After that it makes the textures, lets the functors prepare their
 * resources and reads the programs in stream order. Drawing runs from the effect to one technique
 * and on to its functors in slot order.
 */
#include "engine/render/post_effect_system.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_param_hash.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/render/post_effect_texture_list.h"
#include "engine/render/post_effect_vertex_shader.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kAllocInfo = {25, 0};
constexpr std::uint32_t kAlign = 16;

CPostEffectSystem* g_system = nullptr;

// Rounds up to the next multiple of 16: 20 gives 35 with the low four bits cleared, so 32; 32
// stays 32 and 0 stays 0. The size pass and the block cursor both go through here, which keeps
// their totals equal.
std::uint32_t Rounded(std::uint64_t size) {
    return static_cast<std::uint32_t>((size + kAlign - 1) & ~std::uint64_t{kAlign - 1});
}

// Width or height of an effect texture over the base size.
std::uint32_t EffectSize(std::uint32_t base, float scale, std::uint32_t field) {
    // With a positive scale the field is an offset added to the scaled base: base 1280, scale 0.25
    // and field 2 give 322. The fraction is cut off, not rounded.
    if (scale > 0.0f) return static_cast<std::uint32_t>(static_cast<float>(base) * scale + static_cast<float>(field));
    // Without a scale the field is the absolute size, and 0 stands for the base size itself.
    return field != 0 ? field : base;
}

// Carves a post effect's block front to back on 16-byte boundaries.
class CBlockCursor {
public:
    explicit CBlockCursor(std::uint8_t* start) : at(start) {}
    // Hands out the current position and moves on by the rounded size: Take(20) then Take(8)
    // return offsets 0 and 32 and leave the cursor at 48. There is no end check, so the block must
    // have been sized with the same list of rounded sizes.
    void* Take(std::uint64_t size) {
        void* place = at;
        at += Rounded(size);
        return place;
    }

private:
    std::uint8_t* at;
};

}  // namespace

// ---- techniques ----

CPostEffectTechnique::CPostEffectTechnique(std::uint32_t index, std::uint32_t slotCount, CPostEffectFunctor** slots)
    : index(index), slotCount(slotCount), slots(slots) {
    // The slot array lies in memory supplied by the caller. Null marks a free slot, which
    // AddFunctor, Render and Destroy rely on.
    for (std::uint32_t i = 0; i < slotCount; ++i) slots[i] = nullptr;
}

// Releases the functors and runs the destructor without freeing memory, because the technique sits
// inside the effect's block.
void CPostEffectTechnique::Destroy() {
    for (std::uint32_t i = 0; i < slotCount; ++i) {
        if (slots[i] != nullptr) slots[i]->Release();
        slots[i] = nullptr;
    }
    this->~CPostEffectTechnique();
}

// Puts the functor in the first free slot and takes over the caller's reference. On false the
// technique is full and the caller still has to release the functor.
bool CPostEffectTechnique::AddFunctor(CPostEffectFunctor* functor) {
    for (std::uint32_t i = 0; i < slotCount; ++i) {
        if (slots[i] == nullptr) {
            slots[i] = functor;
            return true;
        }
    }
    return false;
}

// Runs the functors between a save and a restore of the device states they may change, so the next
// draw finds blending, alpha test, depth, scissor and viewport as they were. A functor that
// changes a state not in this list has to restore it itself.
bool CPostEffectTechnique::Render(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                                  CPostEffectShader* pack) {
    if (slotCount == 0) return true;
    std::uint8_t alphaBlend[CDX9GraphicsDevice::kMaxRenderTargets];
    for (std::int32_t t = 0; t < CDX9GraphicsDevice::kMaxRenderTargets; ++t) alphaBlend[t] = device->GetAlphaBlendEnable(t);
    const std::uint32_t blendWord = device->GetBlendState();
    const std::uint8_t alphaTest = device->GetAlphaTestEnable();
    const std::uint32_t alphaFunc = device->GetAlphaFunc();
    const std::uint32_t alphaRef = device->GetAlphaReference();
    const std::uint8_t depthWrite = device->GetDepthWriteEnable();
    const std::uint8_t depthTest = device->GetDepthTestEnable();
    const std::uint32_t depthFunc = device->GetDepthFunc();
    const std::uint8_t scissor = device->GetScissorTestEnable();
    const S_VIEWPORT viewport = device->GetViewport();

    // Depth is switched off once for the whole technique; a functor that turns it on leaves it on
    // for the functors after it.
    device->SetDepthWriteEnable(0);
    device->SetDepthTestEnable(0);
    for (std::uint32_t i = 0; i < slotCount; ++i) {
        // The result of Execute is ignored: a functor that fails does not stop the later ones, and
        // the states below are still restored.
        if (slots[i] != nullptr) slots[i]->Execute(container, device, pack);
    }

    for (std::int32_t t = 0; t < CDX9GraphicsDevice::kMaxRenderTargets; ++t) device->SetAlphaBlendEnable(t, alphaBlend[t]);
    device->SetBlendState(blendWord);
    device->SetAlphaTestEnable(alphaTest);
    device->SetAlphaTest(alphaFunc, alphaRef);
    device->SetDepthWriteEnable(depthWrite);
    device->SetDepthTestEnable(depthTest);
    device->SetDepthFunc(depthFunc);
    device->SetScissorTestEnable(scissor);
    device->SetViewport(viewport.width, viewport.height, viewport.x, viewport.y, viewport.minDepth, viewport.maxDepth);
    return true;
}

// ---- post effects ----

CPostEffect::~CPostEffect() {
    // techniqueCount covers just the techniques already constructed, so an effect abandoned
    // halfway through loading is torn down by the same code. Techniques go first, while the
    // texture list and the shader their functors work with still exist.
    for (std::uint32_t i = 0; i < techniqueCount; ++i) {
        if (techniques[i] != nullptr) techniques[i]->Destroy();
    }
    if (textureList != nullptr) textureList->Release();
    if (device != nullptr) device->Release();
    if (shader != nullptr) shader->Destroy();
}

std::int32_t CPostEffect::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CPostEffect::Destroy() {
    // The allocator is copied out first because the member may not be read once the destructor has
    // run. Freeing this also frees the techniques, functors and texture list, which share the
    // block and must be destroyed by then.
    IMemoryAllocator* from = allocator;
    this->~CPostEffect();
    from->Free(this);
}

// Draws one technique. A null input reuses the input scene set by an earlier call and fails if
// there is none. The result says whether drawing was started, not whether each functor succeeded.
bool CPostEffect::Render(CDX9Texture* input, std::uint32_t technique, CPostEffectParamContainer* container) {
    if (input != nullptr) {
        if (!textureList->SetInputScene(input)) return false;
    } else if (textureList->GetInputScene() == nullptr) {
        return false;
    }
    if (container != nullptr) {
        // The container's private textures enter the list before the technique runs, so its
        // functors can find them. LoadPostEffect leaves these entries without a texture.
        for (std::uint32_t i = 0; i < container->GetPrivateTextureCount(); ++i) {
            const SPostEffectPrivateTexture& record = container->GetPrivateTexture(i);
            textureList->SetEntry(record.index, record.texture, record.name, nullptr);
        }
    }
    // The index is checked after the input and the private textures have been stored, so a call
    // that fails here has still changed the texture list.
    if (technique >= techniqueCount) return false;
    techniques[technique]->Render(container, device, shader);
    currentTechnique = technique;
    return true;
}

// ---- the system ----

CPostEffectSystem* CreatePostEffectSystem(IMemoryAllocator* allocator, CDX9GraphicsDevice* device) {
    // An existing system is returned as it is: the arguments are ignored and no reference is
    // added. A caller that wants to hold on to it must add its own.
    if (g_system != nullptr) return g_system;
    if (allocator == nullptr && CDX9System::GetSystem() != nullptr) allocator = CDX9System::GetSystem()->GetAllocator();
    if (allocator == nullptr || device == nullptr) return nullptr;
    void* block = allocator->Allocate(sizeof(CPostEffectSystem), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* system = ::new (block) CPostEffectSystem();
    system->allocator = allocator;
    system->device = device;
    device->AddRef();
    if (!system->Initialize()) {
        system->Release();
        // g_system is still null at this point, since a system is published only after Initialize
        // succeeds, so the caller gets null.
        return g_system;
    }
    g_system = system;
    return g_system;
}

CPostEffectSystem* GetPostEffectSystem() { return g_system; }

// Registers the built-in creators in index order, which is also the order in which they are asked
// for a functor. If the quad cannot be made, no creator is linked and the caller releases the
// system.
bool CPostEffectSystem::Initialize() {
    if (!CreatePostEffectScreenQuad(device, &quadStream, &quadDeclaration)) return false;
    for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) {
        if (IPostEffectFunctorCreator* creator = GetPostEffectFunctorCreator(i)) RegisterFunctorCreator(creator);
    }
    return true;
}

CPostEffectSystem::~CPostEffectSystem() {
    // Each filled slot holds one reference of its own, separate from those handed out by
    // GetVertexShader; just that one is dropped here.
    for (CPostEffectVertexShader*& shader : kindFourCache) {
        if (shader != nullptr) shader->Release();
        shader = nullptr;
    }
    for (CPostEffectVertexShader*& shader : otherKindCache) {
        if (shader != nullptr) shader->Release();
        shader = nullptr;
    }
    if (quadStream != nullptr) quadStream->Release();
    if (quadDeclaration != nullptr) quadDeclaration->Release();
    if (textureCreator != nullptr) textureCreator->Release();
    if (device != nullptr) device->Release();
}

std::int32_t CPostEffectSystem::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CPostEffectSystem::Destroy() {
    // The built-in creators are static and outlive the system: they leave its chain.
    for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) {
        if (IPostEffectFunctorCreator* creator = GetPostEffectFunctorCreator(i)) creator->SetNext(nullptr);
    }
    IMemoryAllocator* from = allocator;
    this->~CPostEffectSystem();
    from->Free(this);
    if (g_system == this) g_system = nullptr;
}

void CPostEffectSystem::SetTextureCreator(CPostEffectTextureCreator* creator) {
    // The new creator is referenced before the old one is released, so setting the same creator
    // again cannot destroy it in between. Null clears the creator.
    if (creator != nullptr) creator->AddRef();
    if (textureCreator != nullptr) textureCreator->Release();
    textureCreator = creator;
}

// Appends to the end of the chain, so on a hash known to several creators the one registered first
// wins. The link is stored in the creator itself, so a creator can be in one chain only, and
// registering it twice has no effect.
void CPostEffectSystem::RegisterFunctorCreator(IPostEffectFunctorCreator* creator) {
    if (creator == nullptr) return;
    IPostEffectFunctorCreator* last = nullptr;
    for (IPostEffectFunctorCreator* c = firstCreator; c != nullptr; c = c->GetNext()) {
        if (c == creator) return;
        last = c;
    }
    // Clears a link left from earlier use, which would otherwise pull foreign creators into the
    // chain.
    creator->SetNext(nullptr);
    if (last == nullptr) {
        firstCreator = creator;
    } else {
        last->SetNext(creator);
    }
}

// Size in bytes of the functor with this name hash, from the first creator that knows it. 0 means
// unknown, which makes LoadPostEffect reject the effect.
std::uint32_t CPostEffectSystem::GetFunctorSize(std::uint32_t hash) const {
    for (IPostEffectFunctorCreator* c = firstCreator; c != nullptr; c = c->GetNext()) {
        if (const std::uint32_t size = c->GetSize(hash)) return size;
    }
    return 0;
}

// Constructs the functor in place, which must have room for GetFunctorSize bytes of the same name.
// The functor starts with one reference, owned by the caller; when no creator knows the name, the
// result is null and size is 0.
CPostEffectFunctor* CPostEffectSystem::CreateFunctor(void* place, const char* name, std::uint32_t* size) const {
    const std::uint32_t hash = HashPostEffectParamName(name);
    for (IPostEffectFunctorCreator* c = firstCreator; c != nullptr; c = c->GetNext()) {
        if (CPostEffectFunctor* functor = c->Create(place, hash)) {
            *size = c->GetSize(hash);
            functor->refCount = 1;
            return functor;
        }
    }
    *size = 0;
    return nullptr;
}

// Kind 4 has a table of its own and the other kinds share one, so two of those with the same class
// index share a shader. Null means the class is not cached.
CPostEffectVertexShader** CPostEffectSystem::CacheSlot(std::uint32_t kind, std::uint32_t classIndex) {
    if (classIndex >= kVertexCacheSlots) return nullptr;
    return kind == 4 ? &kindFourCache[classIndex] : &otherKindCache[classIndex];
}

// Tells LoadPostEffect whether it may skip a record's code; it takes no reference.
bool CPostEffectSystem::HasCachedVertexShader(std::uint32_t kind, std::uint32_t classIndex) const {
    if (classIndex >= kVertexCacheSlots) return false;
    return (kind == 4 ? kindFourCache[classIndex] : otherKindCache[classIndex]) != nullptr;
}

// Returns a shader with one reference for the caller. On a cache hit code and size are not looked
// at, so they may be null and 0, and the first code loaded for a slot serves later effects too.
CPostEffectVertexShader* CPostEffectSystem::GetVertexShader(std::uint32_t kind, std::uint32_t classIndex,
                                                            const void* code, std::uint32_t size) {
    CPostEffectVertexShader** slot = CacheSlot(kind, classIndex);
    // A class outside the cache is refused unless it is the user class, which is then built anew
    // on each call.
    if (slot == nullptr && classIndex != CPostEffectVertexShader::kUserClass) return nullptr;
    if (slot != nullptr && *slot != nullptr) {
        (*slot)->AddRef();
        return *slot;
    }
    CPostEffectVertexShader* shader = CPostEffectVertexShader::Create(classIndex, allocator, device, code, size);
    if (shader == nullptr) return nullptr;
    shader->SetQuad(quadStream, quadDeclaration);
    if (slot != nullptr) {
        // This second reference belongs to the cache; the one from Create goes to the caller.
        shader->AddRef();
        *slot = shader;
    }
    return shader;
}

// Makes the texture for one record of the effect's pack, with its size resolved against the
// shader's base size. The caller owns the returned reference. Null without a texture creator, for
// an index out of range or without a target description.
CDX9Texture* CPostEffectSystem::CreateEffectTexture(CPostEffect* effect, std::uint32_t textureIndex) const {
    if (textureCreator == nullptr || effect == nullptr) return nullptr;
    const CPostEffectShader* shader = effect->GetShader();
    const auto& textures = shader->GetPack().GetTextures();
    S_POST_EFFECT_TARGET_DESC desc{};
    if (textureIndex >= textures.size() || !shader->GetTargetDescription(textureIndex, &desc)) return nullptr;
    std::uint32_t baseWidth = 0;
    std::uint32_t baseHeight = 0;
    shader->GetBaseSize(&baseWidth, &baseHeight);
    const std::uint32_t width = EffectSize(baseWidth, desc.widthScale, desc.width);
    const std::uint32_t height = EffectSize(baseHeight, desc.heightScale, desc.height);
    return textureCreator->CreateTexture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                         desc.format, desc.targetMode == 0 ? 1 : 0, desc.renderTarget,
                                         desc.usage, textures[textureIndex].kind);
}

// Reads a whole effect, in the order header data, pixel programs, vertex records, so the stream
// must stand at the effect's start and is consumed as it goes. Any failure gives null with
// everything built so far released.
CPostEffect* CPostEffectSystem::LoadPostEffect(IInputStream* stream) {
    if (stream == nullptr) return nullptr;
    CPostEffectShader* shader = CPostEffectShader::CreatePostEffectShader(allocator, device, stream);
    if (shader == nullptr) return nullptr;
    CPostEffectPack& pack = shader->GetPack();
    const auto& techniques = pack.GetTechniques();
    const auto& textures = pack.GetTextures();
    const auto& descs = pack.GetPassDescs();
    const std::uint32_t techniqueCount = static_cast<std::uint32_t>(techniques.size());
    // Private textures count although they arrive later, at Render, because they need an entry
    // then. External ones get none: four textures of which one is external give a capacity of 3.
    const std::uint32_t listCapacity = static_cast<std::uint32_t>(
        std::count_if(textures.begin(), textures.end(),
                      [](const S_POST_EFFECT_TEXTURE& t) { return t.kind != kPostEffectTextureExternal; }));

    // The functor of pass k is named by description k; every name must be known to a creator.
    const auto functorName = [&](std::uint32_t k) -> const char* {
        if (k >= descs.size()) return nullptr;
        const char* name = pack.GetName(descs[k].functorNameOffset);
        return name != nullptr && name[0] != '\0' ? name : nullptr;
    };
    // Size pass: it must add the same rounded pieces that the cursor takes below. A piece added to
    // one and not to the other makes the placement run past the block or waste its end.
    std::uint64_t size = Rounded(sizeof(CPostEffect)) + Rounded(sizeof(CPostEffectTechnique*) * techniqueCount) +
                         Rounded(sizeof(CPostEffectTextureList)) +
                         Rounded(sizeof(SPostEffectTextureEntry) * std::uint64_t{listCapacity});
    for (const S_POST_EFFECT_TECHNIQUE& t : techniques) {
        size += Rounded(sizeof(CPostEffectTechnique)) + Rounded(sizeof(CPostEffectFunctor*) * std::uint64_t{t.passCount});
        for (std::uint32_t j = 0; j < t.passCount; ++j) {
            const char* name = functorName(t.firstPass + j);
            // A pass without a functor name is allowed and takes no functor space, though its slot
            // pointer is still counted through passCount.
            if (name == nullptr) continue;
            const std::uint32_t functorSize = GetFunctorSize(HashPostEffectParamName(name));
            if (functorSize == 0) {
                // No effect owns the shader yet, so it has to be destroyed by hand; from the
                // placement on, releasing the effect takes care of it.
                shader->Destroy();
                return nullptr;
            }
            size += Rounded(functorSize);
        }
    }
    // The allocator takes a signed 32-bit size, so the sum is kept in 64 bits and checked before
    // the cast.
    void* block = size <= 0x7FFFFFFF ? allocator->Allocate(static_cast<std::int32_t>(size), &kAllocInfo) : nullptr;
    if (block == nullptr) {
        shader->Destroy();
        return nullptr;
    }
    // Zeroes the pointer arrays and the texture entries, which are used in place without a
    // constructor call for each element.
    std::memset(block, 0, static_cast<std::size_t>(size));
    CBlockCursor cursor(static_cast<std::uint8_t*>(block));
    auto* effect = ::new (cursor.Take(sizeof(CPostEffect))) CPostEffect();
    effect->allocator = allocator;
    effect->device = device;
    device->AddRef();
    effect->shader = shader;
    effect->techniques = static_cast<CPostEffectTechnique**>(cursor.Take(sizeof(CPostEffectTechnique*) * techniqueCount));
    void* listPlace = cursor.Take(sizeof(CPostEffectTextureList));
    auto* entries = static_cast<SPostEffectTextureEntry*>(cursor.Take(sizeof(SPostEffectTextureEntry) * listCapacity));
    effect->textureList = ::new (listPlace) CPostEffectTextureList(entries, listCapacity);

    bool ok = true;
    for (std::uint32_t t = 0; t < techniqueCount && ok; ++t) {
        const S_POST_EFFECT_TECHNIQUE& record = techniques[t];
        void* place = cursor.Take(sizeof(CPostEffectTechnique));
        auto** slots = static_cast<CPostEffectFunctor**>(cursor.Take(sizeof(CPostEffectFunctor*) * record.passCount));
        effect->techniques[t] = ::new (place) CPostEffectTechnique(t, record.passCount, slots);
        // Raised technique by technique, so the effect's destructor visits just those already
        // constructed if a later step fails.
        effect->techniqueCount = t + 1;
        for (std::uint32_t j = 0; j < record.passCount && ok; ++j) {
            const std::uint32_t k = record.firstPass + j;
            const char* name = functorName(k);
            // Skipped passes leave no gap: with passes 0 and 2 named and 1 unnamed, the functors
            // land in slots 0 and 1 while their passIndex stays 0 and 2.
            if (name == nullptr) continue;
            std::uint32_t functorSize = 0;
            // Advances by the size that the size pass counted for this name, before the functor is
            // created.
            void* functorPlace = cursor.Take(GetFunctorSize(HashPostEffectParamName(name)));
            CPostEffectFunctor* functor = CreateFunctor(functorPlace, name, &functorSize);
            if (functor == nullptr) {
                ok = false;
                break;
            }
            // Each functor receives a counted reference to the list, next to the one the effect
            // drops in its destructor.
            effect->textureList->AddRef();
            functor->textureList = effect->textureList;
            functor->techniqueIndex = t;
            functor->passIndex = j;
            // Two descriptions can be involved: number k gives the functor's name and arguments,
            // while the one the pass refers to gives the sub-passes. A sub-pass marked as keep
            // leaves the functor's own default standing.
            const std::uint16_t named = pack.GetPasses()[k].passDesc;
            if (named != kPostEffectNoIndex) {
                for (int b = 0; b < 4; ++b) {
                    if (descs[named].subPasses[b] != kPostEffectKeepSubPass) functor->subPass[b] = descs[named].subPasses[b];
                }
            }
            functor->SetArguments(descs[k].arguments);
            if (!effect->techniques[t]->AddFunctor(functor)) {
                functor->Release();
                ok = false;
            }
        }
    }

    // The effect's own textures, then each functor's working resources.
    if (ok && textureCreator != nullptr) textureCreator->ResetUsage();
    for (std::uint32_t i = 0; i < textures.size() && ok; ++i) {
        // Private textures come from the container at Render and external ones have no entry in
        // this list, so neither is created here.
        if (textures[i].kind == kPostEffectTexturePrivate || textures[i].kind == kPostEffectTextureExternal) continue;
        CDX9Texture* texture = CreateEffectTexture(effect, i);
        ok = texture != nullptr &&
             effect->textureList->SetEntry(i, texture, pack.GetName(textures[i].nameOffset),
                                           textures[i].semanticHash != 0 ? pack.GetName(textures[i].semanticOffset)
                                                                         : nullptr);
        // Drops the load's own reference whether or not the entry was accepted.
        if (texture != nullptr) texture->Release();
    }
    // Runs after all of the effect's own textures are in the list, because a functor may size its
    // working textures after one of them.
    for (std::uint32_t t = 0; t < effect->techniqueCount && ok; ++t) {
        CPostEffectTechnique* technique = effect->techniques[t];
        for (std::uint32_t s = 0; s < technique->GetSlotCount() && ok; ++s) {
            if (CPostEffectFunctor* functor = technique->GetSlot(s)) {
                ok = functor->PrepareResources(effect, shader, textureCreator, device);
            }
        }
    }

    // The programs: pixel programs, then the vertex records (cached sampling classes skip their code).
    const S_POST_EFFECT_HEADER& header = pack.GetHeader();
    // After a failure both vectors are empty, so the loops below do nothing and control falls
    // through to the common release at the end.
    std::vector<CDX9HLPixelShader*> pixels(ok ? header.pixelProgramCount : 0, nullptr);
    std::vector<CPostEffectVertexShader*> vertices(ok ? header.vertexProgramCount : 0, nullptr);
    std::vector<std::uint8_t> code;
    for (std::uint32_t i = 0; i < pixels.size() && ok; ++i) {
        ok = pack.ReadPixelProgram(*stream, i, &code) &&
             (pixels[i] = device->CreatePixelShader(code.data(), static_cast<std::uint32_t>(code.size()))) != nullptr;
    }
    for (std::uint32_t i = 0; i < vertices.size() && ok; ++i) {
        S_POST_EFFECT_VS_RECORD head{};
        ok = pack.ReadVertexRecordHead(*stream, i, &head);
        if (!ok) break;
        if (head.classIndex < kVertexCacheSlots && HasCachedVertexShader(head.kind, head.classIndex)) {
            // The code must be skipped in full even though it is not needed, or the next record
            // would be read from the middle of this one. GetVertexShader then finds the filled
            // slot and needs no code.
            ok = stream->Skip(head.codeSize) == head.codeSize;
            vertices[i] = ok ? GetVertexShader(head.kind, head.classIndex, nullptr, 0) : nullptr;
        } else {
            ok = pack.ReadVertexCode(*stream, i, head.codeSize, &code);
            vertices[i] = ok ? GetVertexShader(head.kind, head.classIndex, code.data(), head.codeSize) : nullptr;
        }
        ok = ok && vertices[i] != nullptr;
    }
    if (ok) {
        const auto& passes = pack.GetPasses();
        for (std::uint32_t p = 0; p < passes.size(); ++p) {
            // A program index outside the table yields null, so a pass may lack a pixel or a
            // vertex program.
            CDX9HLPixelShader* pixel = passes[p].pixelProgram < pixels.size() ? pixels[passes[p].pixelProgram] : nullptr;
            CPostEffectVertexShader* vertex =
                passes[p].vertexProgram < vertices.size() ? vertices[passes[p].vertexProgram] : nullptr;
            shader->AttachPassPrograms(p, pixel, vertex);
        }
        // Comes after the loop so that each pass has its programs when the constants are bound.
        shader->BindPassConstants();
    }
    // Gives up the references taken during the load, on success as well as on failure; slots never
    // reached are still null.
    for (CDX9HLPixelShader* pixel : pixels) {
        if (pixel != nullptr) pixel->Release();
    }
    for (CPostEffectVertexShader* vertex : vertices) {
        if (vertex != nullptr) vertex->Release();
    }
    if (!ok) {
        effect->Release();
        return nullptr;
    }
    return effect;
}

}  // namespace zuno
