// The post-effect functor creators: the post-effect system asks its chain of them to build the functor
// that a post-effect file names by the hash of its name. The twelve built-in ones are static objects.
#pragma once

#include <cstdint>
#include <new>

#include "engine/render/post_effect_param_hash.h"

namespace zuno {

class CPostEffectFunctor;

class IPostEffectFunctorCreator {
public:
    explicit IPostEffectFunctorCreator(const char* name) : name(name), nameHash(HashPostEffectParamName(name)) {}
    IPostEffectFunctorCreator(const IPostEffectFunctorCreator&) = delete;
    IPostEffectFunctorCreator& operator=(const IPostEffectFunctorCreator&) = delete;
    virtual ~IPostEffectFunctorCreator() = default;

    // The functor built at place; none when hash is not this creator's or place is null.
    virtual CPostEffectFunctor* Create(void* place, std::uint32_t hash) const = 0;
    // The bytes the functor takes in a post effect's block, or 0 when hash is not this creator's.
    virtual std::uint32_t GetSize(std::uint32_t hash) const = 0;
    virtual IPostEffectFunctorCreator* GetNext() const { return next; }
    virtual void SetNext(IPostEffectFunctorCreator* creator) { next = creator; }

    const char* name;
    std::uint32_t nameHash;

private:
    // The next creator of the post-effect system's chain; none until the system links the creator in.
    IPostEffectFunctorCreator* next = nullptr;
};

// Functors sit one behind another in a post effect's block; each starts on a 16-byte boundary.
inline constexpr std::uint32_t RoundPostEffectFunctorSize(std::uint32_t size) {
    return (size + 15u) & ~15u;
}

template <class TFunctor>
class CPostEffectFunctorCreator : public IPostEffectFunctorCreator {
public:
    explicit CPostEffectFunctorCreator(const char* name) : IPostEffectFunctorCreator(name) {}

    CPostEffectFunctor* Create(void* place, std::uint32_t hash) const override {
        if (place == nullptr || hash != nameHash) return nullptr;
        return new (place) TFunctor();
    }
    std::uint32_t GetSize(std::uint32_t hash) const override {
        return hash == nameHash ? RoundPostEffectFunctorSize(sizeof(TFunctor)) : 0;
    }
};

inline constexpr int kPostEffectFunctorCreatorCount = 12;

// Builds the built-in creator of that index (0 to 11, in the order the static objects are built) in its
// static storage; nothing for an index outside them or a creator already built.
void ConstructPostEffectFunctorCreator(int index);
// Destroys it again at exit; nothing when it is not built.
void DestroyPostEffectFunctorCreator(int index);
// The built-in creator of that index once built, else null.
IPostEffectFunctorCreator* GetPostEffectFunctorCreator(int index);
// The first built creator whose name hash is hash, or null.
IPostEffectFunctorCreator* FindPostEffectFunctorCreator(std::uint32_t hash);

}  // namespace zuno
