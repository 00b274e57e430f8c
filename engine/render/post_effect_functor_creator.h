// The built-in post-effect functor creators: static objects that the post-effect system finds by the hash
// of the functor name that a post-effect file names.
#pragma once

#include <cstdint>

namespace zuno {

class IPostEffectFunctorCreator {
public:
    explicit IPostEffectFunctorCreator(const char* name);
    IPostEffectFunctorCreator(const IPostEffectFunctorCreator&) = delete;
    IPostEffectFunctorCreator& operator=(const IPostEffectFunctorCreator&) = delete;
    virtual ~IPostEffectFunctorCreator() = default;

    const char* name;
    std::uint32_t nameHash;
    // The next creator of the post-effect system's chain; none until the system links the creator in.
    IPostEffectFunctorCreator* next = nullptr;
};

inline constexpr int kPostEffectFunctorCreatorCount = 12;

// Builds the built-in creator of that index (0 to 11, in the order the static objects are built) in its
// static storage; nothing for an index outside them or a creator already built.
void ConstructPostEffectFunctorCreator(int index);
// Destroys it again at exit; nothing when it is not built.
void DestroyPostEffectFunctorCreator(int index);
// The first built creator whose name hash is hash, or null.
IPostEffectFunctorCreator* FindPostEffectFunctorCreator(std::uint32_t hash);

}  // namespace zuno
