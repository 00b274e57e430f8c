// What the cloth object tests share: a model heap and device, a cloth set with an arena of its own on that
// heap, and a model instance whose bone matrices the test moves by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "math/matrix_math.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "tests/engine/scene/model_fixture.h"

// Bones by index with world and bind matrices set by the test; a bone beyond the table answers identity.
class CFakeBones : public zuno::IModelAttachment {
public:
    static constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    CFakeBones() : world(8, kIdentity), bind(8, kIdentity) {}

    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override { *out = World(index); }
    void GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override {
        *out = kIdentity;
        InvertAffineMatrix(out, &World(index));
    }
    void MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override {
        const zuno::S_MATRIX44 a = *in;
        const zuno::S_MATRIX44& b = World(index);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out->m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    }
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override {
        *out = index < bind.size() ? bind[index] : kIdentity;
        return out;
    }
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override {
        return index < world.size() ? &world[index] : nullptr;
    }

    const zuno::S_MATRIX44& World(std::uint32_t index) const {
        return index < world.size() ? world[index] : kIdentity;
    }
    void Place(std::uint32_t index, float x, float y, float z) {
        world[index].m[3][0] = x;
        world[index].m[3][1] = y;
        world[index].m[3][2] = z;
    }

    std::vector<zuno::S_MATRIX44> world;
    std::vector<zuno::S_MATRIX44> bind;
};

class CClothTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        arena.allocator = &heap;
        set.allocator = &heap;
        set.arena = &arena;
    }

    void TearDown() override {
        if (arena.buffer != nullptr) heap.Free(arena.buffer);
        arena.buffer = nullptr;
        CModelTest::TearDown();
    }

    zuno::S_CLOTH_ARENA arena{};
    zuno::S_CLOTH_SET set{};
    CFakeBones bones;
};
