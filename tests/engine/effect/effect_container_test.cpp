/*
 * Runs CEffectContainer against fake emitters and checks what it reports and what it sends them.
 * Fill gives a container emitters from the fixture's allocator, each of which writes the commands
 * it receives to one shared log, so a test reads back both content and order. The same allocator
 * counts bytes by tag and can refuse a chosen request. The leak checks need the container
 * destroyed before the count is read, which is why those containers live in an inner scope.
 */
#include "engine/effect/effect_container.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/effect/effect.h"
#include "tests/support/failing_allocator.h"

namespace zuno {
namespace {

// The 9 is the tag the leak checks pass to BytesInUseByTag, so a block taken under another tag
// would not be counted.
constexpr S_ALLOCATION_INFO kTag = {9, 0};

// Builds a pure translation: ones on the diagonal and the offset in row 3, so a position can be
// read from m[3][0] to m[3][2].
S_MATRIX44 At(float x, float y, float z) {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

struct SentCommand {
    std::uint32_t code;
    std::uint32_t parameterId;
    float value;
    std::uint32_t typeWord;
};

// An emitter that keeps the commands it is sent; it lives in the container's allocator like a real one.
class FakeEmitter : public CEffect {
public:
    // Places the emitter in memory from the given allocator and remembers it, since Destroy must
    // return the block to the same one. A refused allocation comes back as null before anything is
    // constructed.
    static FakeEmitter* Make(IMemoryAllocator* from, std::vector<SentCommand>* log, bool alive) {
        void* memory = from->Allocate(sizeof(FakeEmitter), &kTag);
        if (memory == nullptr) return nullptr;
        FakeEmitter* emitter = new (memory) FakeEmitter();
        emitter->allocator = from;
        emitter->log = log;
        emitter->alive = alive;
        return emitter;
    }

    void Broadcast(std::uintptr_t) override {}
    void Destroy() override {
        // The allocator is copied out first because the destructor ends the life of the member
        // that names it.
        IMemoryAllocator* from = allocator;
        this->~FakeEmitter();
        from->Free(this);
    }
    void Command(std::uint32_t code, void* in, void*) override {
        SentCommand sent{code, 0, 0.0f, 0};
        // Only the set-parameter code carries an S_EFFECT_PARAMETER. For other codes the first
        // word of the input is kept, so the input must hold at least four bytes.
        if (code == CEffectContainer::kCommandSetParameter) {
            auto* p = static_cast<S_EFFECT_PARAMETER*>(in);
            sent.parameterId = p->id;
            sent.value = p->GetFloat();
            sent.typeWord = std::uint32_t{p->kind} << 16 | p->size;
        } else {
            sent.parameterId = *static_cast<std::uint32_t*>(in);
        }
        log->push_back(sent);
    }
    bool IsAlive() override { return alive; }
    CEffect* Clone(CEffectContainer* into, IMemoryAllocator* from, S_PARTICLE_BLOCK*) override {
        // The copy shares the source's log. A null from Make is passed on, which is how CopyFrom
        // meets a failed clone.
        FakeEmitter* copy = Make(from, log, alive);
        if (copy != nullptr) {
            copy->owner = copy->container = into;
            copy->flags = flags;
        }
        return copy;
    }

    std::vector<SentCommand>* log = nullptr;
    bool alive = false;
};

class EffectContainerTest : public ::testing::Test {
protected:
    // Gives the container n fake emitters in an array from the heap, as a read would.
    void Fill(CEffectContainer* container, const std::vector<bool>& alive) {
        container->allocator = &heap;
        container->emitters = static_cast<CEffect**>(
            heap.AllocateZeroed(static_cast<std::int32_t>(alive.size() * sizeof(CEffect*)), &kTag));
        for (bool a : alive)
            container->emitters[container->emitterCount++] = FakeEmitter::Make(&heap, &log, a);
    }

    CFailingAllocator heap{1 << 20};
    std::vector<SentCommand> log;
};

TEST_F(EffectContainerTest, ConstructedPlayingWithoutEndAndSlotZeroItself) {
    CEffectContainer container;
    EXPECT_EQ(container.playFlags, CEffectContainer::kPlaying);
    EXPECT_EQ(container.endTime, -1.0f);
    EXPECT_EQ(container.drawMask, 3u);
    EXPECT_EQ(container.attachments[0], &container);
    for (std::uint32_t i = 1; i < CEffectContainer::kAttachmentSlotCount; ++i)
        EXPECT_EQ(container.attachments[i], nullptr);
}

TEST_F(EffectContainerTest, MatrixUnderAndWithoutAParent) {
    CEffectContainer parent;
    parent.localMatrix = At(10, 0, 0);
    CEffectContainer container;
    container.localMatrix = At(1, 2, 3);

    S_MATRIX44 out;
    container.GetMatrix(0, &out);
    EXPECT_EQ(out.m[3][0], 1.0f);
    EXPECT_EQ(container.GetMatrixPointer(0), &container.localMatrix);

    // With a parent the two translations add, 10 + 1 = 11. That sum is in neither container's
    // localMatrix, so GetMatrixPointer has nothing to point at and gives null.
    container.parent = &parent;
    container.GetMatrix(0, &out);
    EXPECT_EQ(out.m[3][0], 11.0f);
    EXPECT_EQ(out.m[3][2], 3.0f);
    EXPECT_EQ(container.GetMatrixPointer(0), nullptr);

    container.GetInverseMatrix(0, &out);
    EXPECT_EQ(out.m[3][0], -11.0f);
    const S_MATRIX44 in = At(0, 100, 0);
    container.MultiplyMatrix(0, &out, &in);
    EXPECT_EQ(out.m[3][0], 11.0f);
    EXPECT_EQ(out.m[3][1], 102.0f);
}

TEST_F(EffectContainerTest, FinishedTest) {
    struct Case {
        const char* name;
        std::uint32_t playFlags;
        float time;
        float endTime;
        std::vector<bool> alive;
        bool disableAll;
        bool finished;
    };
    // A fixed end is compared with the clock even while an emitter lives, as end 0 at time 0
    // shows. With end -1 the answer waits for emitters that are both alive and enabled, and a
    // cleared playing flag finishes at once.
    const Case cases[] = {
        {"end 0 at time 0", CEffectContainer::kPlaying, 0.0f, 0.0f, {true}, false, true},
        {"before a fixed end", CEffectContainer::kPlaying, 1.0f, 2.0f, {}, false, false},
        {"no end waits for a live emitter",
         CEffectContainer::kPlaying,
         9.0f,
         -1.0f,
         {false, true},
         false,
         false},
        {"no end, none alive", CEffectContainer::kPlaying, 9.0f, -1.0f, {false, false}, false, true},
        {"play flag cleared", CEffectContainer::kStarted, 0.0f, -1.0f, {true}, false, true},
        {"all disabled while particles live",
         CEffectContainer::kPlaying,
         0.0f,
         -1.0f,
         {true, true},
         true,
         true},
    };
    for (const Case& c : cases) {
        CEffectContainer container;
        Fill(&container, c.alive);
        container.playFlags = c.playFlags;
        container.time = c.time;
        container.endTime = c.endTime;
        if (c.disableAll) {
            for (std::uint32_t i = 0; i < container.emitterCount; ++i)
                container.emitters[i]->SetEnabled(false);
        }
        EXPECT_EQ(container.IsFinished(), c.finished) << c.name;
    }
    EXPECT_EQ(heap.BytesInUseByTag(9), 0);
}

TEST_F(EffectContainerTest, CommandsReachEveryEmitterWithTheirRecords) {
    CEffectContainer container;
    Fill(&container, {false, false});

    container.EmitOnce();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, 0xFFFF9105u);
    EXPECT_EQ(log[0].parameterId, 1u);  // count 1

    // Indexes 0 and 1 map crosswise to ids 4 and 3. From index 2 on the id is the index plus 3, so
    // 11 gives 14. Index 12 is past the range and sends nothing.
    const std::uint32_t expectedIds[] = {4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (std::uint32_t i = 0; i < 12; ++i) {
        log.clear();
        container.SetEmitterParameter(i, 0.5f);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].code, 0xFFFF9106u);
        EXPECT_EQ(log[1].parameterId, expectedIds[i]);
        EXPECT_EQ(log[1].typeWord, 0x10004u);
        EXPECT_EQ(log[1].value, 0.5f);
    }
    log.clear();
    container.SetEmitterParameter(12, 1.0f);
    EXPECT_TRUE(log.empty());

    container.StopEmission();
    // Two commands to two emitters: id 2 goes to both before id 21 goes to either.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].parameterId, 2u);
    EXPECT_EQ(log[1].parameterId, 2u);
    EXPECT_EQ(log[2].parameterId, 21u);
    EXPECT_EQ(log[3].value, 0.0f);

    log.clear();
    container.ClearCollisionClients();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, 0xFFFF950Au);
    EXPECT_EQ(log[0].parameterId, 0u);
}

TEST_F(EffectContainerTest, CopyFromClonesEmittersAndKeepsOwnSlots) {
    CEffectContainer source;
    Fill(&source, {true, false, true});
    source.localMatrix = At(1, 2, 3);
    source.time = 0.5f;
    source.endTime = 4.0f;
    source.drawMask = 0;
    const std::int32_t before = heap.BytesInUseByTag(9);
    {
        CEffectContainer copy;
        ASSERT_TRUE(copy.CopyFrom(source, &heap, nullptr));
        EXPECT_EQ(copy.emitterCount, 3u);
        EXPECT_EQ(copy.emitters[0]->owner, &copy);
        EXPECT_EQ(copy.localMatrix.m[3][1], 2.0f);
        EXPECT_EQ(copy.endTime, 4.0f);
        EXPECT_EQ(copy.drawMask, 3u);
        EXPECT_EQ(copy.attachments[0], &copy);
    }
    EXPECT_EQ(heap.BytesInUseByTag(9), before);

    // A clone that fails midway leaves only the clones made, and they are released with the container.
    for (std::int32_t failAt = 1; failAt <= 4; ++failAt) {
        {
            CEffectContainer copy;
            // Request 1 is the pointer array and requests 2 to 4 are the three clones, so failing
            // request 4 leaves 4 - 2 = 2 emitters, and failing request 1 or 2 leaves none.
            heap.FailRequest(failAt);
            EXPECT_FALSE(copy.CopyFrom(source, &heap, nullptr)) << failAt;
            EXPECT_EQ(copy.emitterCount, static_cast<std::uint32_t>(failAt < 2 ? 0 : failAt - 2)) << failAt;
            heap.FailRequest(0);
        }
        EXPECT_EQ(heap.BytesInUseByTag(9), before) << failAt;
    }
}

}  // namespace
}  // namespace zuno
