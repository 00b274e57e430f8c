// The motion step of a model instance read back from the model-object channel's job list (the bytes its
// worker runs), the cloth operations on the parts' cloth sets, and the per-instance parameter lists.
#include "game/render/model_instance.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object_channel.h"
#include "game/render/pooled_model_object.h"
#include "tests/engine/scene/cloth_set_fixture.h"
#include "tests/game/render/model_draw_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using render_test::CSubDrawModel;

// Little-endian bytes of the job list as the worker reads them.
class CBytes {
public:
    CBytes& Pointer(const void* p) { return Word(reinterpret_cast<std::uintptr_t>(p), 8); }
    // Writes the lowest byte first, so 1 in two bytes becomes 01 00. The count may not exceed 8,
    // because shifting a 64-bit value by 64 or more is undefined.
    CBytes& Word(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    CBytes& Float(float value) {
        std::uint32_t bits = 0;
        // Copying the bits keeps the float's memory image, so 1.0f gives 00 00 80 3F. A cast would
        // turn it into the integer 1.
        std::memcpy(&bits, &value, 4);
        return Word(bits, 4);
    }
    // Goes through Word and so shares its limit of 8 bytes; longer gaps need several calls.
    CBytes& Zeros(int bytes) { return Word(0, bytes); }
    // A 48-byte job head for the part with the given command bytes.
    CBytes& Head(const CPooledModelObject& part, std::vector<std::uint8_t> commands) {
        // Four 8-byte fields, then 2 + 2 + 4 bytes, then 8 command bytes add up to the 48 of a job
        // head.
        Pointer(part.record.modelData).Zeros(8).Pointer(part.record.boneMatrices).Zeros(8);
        Word(part.record.boneSetIndex, 2).Zeros(2).Word(0xFFFFFFFF, 4);
        // Pads the list with zeros to exactly eight commands, so {13, 10} is followed by six zero
        // bytes. More than eight would be cut off without notice.
        commands.resize(8);
        for (std::uint8_t c : commands) Word(c, 1);
        return *this;
    }
    CBytes& Finish(const CPooledModelObject& part) {
        // Takes 16 bytes: the output pointer, the two mode bytes with the sub-mode first, and 6 of
        // padding that keep the next pointer on an 8-byte boundary.
        return Pointer(part.record.skinningOutput)
            .Word(part.record.skinningSubMode, 1)
            .Word(part.record.skinningMode, 1)
            .Zeros(6);
    }
    // Also 16 bytes, with 4 zeros after the step for the same alignment.
    CBytes& Cloth(const zuno::S_CLOTH_SET* set, float step) { return Pointer(set).Float(step).Zeros(4); }
    CBytes& ClothThenFinish(const CPooledModelObject& part, const zuno::S_CLOTH_SET* set, float step) {
        // Despite the name, the finish fields come first and the cloth fields after them, 32 bytes
        // in all. Command 14 reads both in this order, while 13 followed by 10 has the cloth block
        // first.
        Pointer(part.record.skinningOutput).Word(part.record.skinningSubMode, 1).Word(part.record.skinningMode, 1);
        return Zeros(6).Cloth(set, step);
    }

    std::vector<std::uint8_t> data;
};

class ModelInstanceMotionTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // checked here before its heap and data are used.
        if (HasFatalFailure()) return;
        const zuno::S_MODEL_CHANNEL_BUDGET budget = {{64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 32, 32}};
        const zuno::S_MODEL_CHANNEL_DESC desc = {nullptr, 0, 3, 1, 128};
        channel = zuno::CreateModelObjectChannel(&budget, nullptr, &desc, &heap);
        ASSERT_NE(channel, nullptr);
        instance->ResetForUse();
        instance->partCount = 4;
        instance->shadowModelCount = 3;
        for (std::uint32_t i = 0; i < 4; ++i) {
            parts.push_back(std::make_unique<CSubDrawModel>(&heap, "part" + std::to_string(i), std::vector<std::int16_t>{0},
                                                            std::vector<std::int16_t>{}));
            instance->parts[i] = &parts.back()->part;
        }
        for (std::uint32_t j = 0; j < 3; ++j) {
            shadows.push_back(std::make_unique<CSubDrawModel>(&heap, "shadow" + std::to_string(j),
                                                              std::vector<std::int16_t>{0}, std::vector<std::int16_t>{}));
            instance->shadowModels[j] = &shadows.back()->part;
        }
        instance->binding.current = block;
        // Bit i stands for part i, so 0xF makes all four parts visible.
        instance->CurrentHalf().visibleParts = 0xF;
        // Only part 2 gets a skinning output and non-zero modes. That lets the byte comparison
        // notice if a finish block were filled from the wrong part.
        parts[2]->part.record.skinningOutput = &output;
        parts[2]->part.record.skinningSubMode = 1;
        parts[2]->part.record.skinningMode = 1;
        simpleSet.modelObject = &parts[1]->part.record;
        skinnedSet.modelObject = &parts[2]->part.record;
        skinnedSet.skinnedCount = 1;
        // The set claims one skinned cloth, but the slot holds null. That is enough for writing
        // jobs, which record the set's address and not its contents.
        skinnedSet.skinned = noSkinned;
    }
    void TearDown() override {
        // The cloth sets are members of the fixture and not heap objects, so the parts must let go
        // of them before they are destroyed.
        for (auto& p : parts) p->part.clothSet = nullptr;
        for (auto& p : shadows) p->part.clothSet = nullptr;
        // The channel is null if SetUp stopped early, and it has to be released before the base
        // fixture takes down the heap it came from.
        if (channel != nullptr) channel->Release();
        parts.clear();
        shadows.clear();
        CModelTest::TearDown();
    }

    std::vector<std::uint8_t> Jobs() const {
        // Copies just the used bytes of the list being filled, so old content beyond bytesUsed
        // cannot affect a comparison.
        return {channel->back->start, channel->back->start + channel->back->bytesUsed};
    }
    CPooledModelObject& Part(int i) { return parts[i]->part; }
    CPooledModelObject& Shadow(int j) { return shadows[j]->part; }

    zuno::CModelObjectChannel* channel = nullptr;
    std::unique_ptr<CModelInstance> instance = std::make_unique<CModelInstance>();
    std::vector<std::unique_ptr<CSubDrawModel>> parts;
    std::vector<std::unique_ptr<CSubDrawModel>> shadows;
    zuno::S_MATRIX44 block[4] = {};
    float output[64] = {};
    zuno::S_CLOTH_SET simpleSet = {};
    zuno::S_CLOTH_SET skinnedSet = {};
    zuno::CSkinnedClothObject* noSkinned[1] = {};
};

TEST_F(ModelInstanceMotionTest, JobsOfPartsWithAndWithoutClothAreByteExact) {
    Part(1).clothSet = &simpleSet;
    Part(2).clothSet = &skinnedSet;
    instance->UpdateMotion(channel, nullptr, 0.02f, 0.5f);

    // The expected bytes are built after the step because Head copies the part's bone matrix
    // pointer, which must by then be the instance's block.
    CBytes want;
    // Part 0 is visible too but gets no job, so the list starts with part 1. The three jobs take
    // 80, 80 and 64 bytes, 224 in all.
    want.Head(Part(1), {13, 10}).Cloth(&simpleSet, 0.02f).Finish(Part(1));
    want.Head(Part(2), {14}).ClothThenFinish(Part(2), &skinnedSet, 0.02f);
    want.Head(Part(3), {10}).Finish(Part(3));
    EXPECT_EQ(Jobs(), want.data);
    EXPECT_EQ(channel->back->jobCount.load(), 3u);
    // No job may stay open after the step, since an open one makes the channel refuse the next.
    EXPECT_EQ(channel->openJob, nullptr);
    EXPECT_NE(instance->stateFlags & CModelInstance::kStateClothQueued, 0u);
    EXPECT_EQ(Part(1).record.boneMatrices, block) << "parts draw and write the instance's block";
    EXPECT_EQ(Part(0).record.boneMatrices, block);
}

TEST_F(ModelInstanceMotionTest, ShadowModelsFollowTheLastPartsStepOnlyWhenTheyMayCast) {
    instance->CurrentHalf().visibleParts = 0x6;  // parts 1 and 2: shadow models 0 and 1
    Shadow(0).clothSet = &simpleSet;
    instance->stateFlags |= CModelInstance::kStateMayCastShadow;
    // Part 2 is the last visible part, so its step is the one the shadow models take over. Shadow
    // model 0 belongs to part 1, which is not standing still, and its cloth is nevertheless
    // expected to step by 0.
    instance->requestedDrawWords[2] = 0x4;
    instance->UpdateMotion(channel, nullptr, 0.005f, 0.5f);

    CBytes want;
    want.Head(Part(1), {10}).Finish(Part(1));
    want.Head(Part(2), {10}).Finish(Part(2));
    // The last part stood still (draw word 0x4): its shadow models step with 0.
    want.Head(Shadow(0), {13, 10}).Cloth(&simpleSet, 0.0f).Finish(Shadow(0));
    want.Head(Shadow(1), {10}).Finish(Shadow(1));
    EXPECT_EQ(Jobs(), want.data);
    // Shadow model j goes with part j + 1, so the part mask 0x6 becomes 0x3.
    EXPECT_EQ(instance->CurrentHalf().shadowModels, 0x3u);

    // 0x8000 in the current half: no shadow model jobs, and no shadow mask.
    channel->back->bytesUsed = 0;
    // Both the byte count and the job count are rewound by hand, so the next check sees the jobs
    // of one step alone.
    channel->back->jobCount = 0;
    instance->CurrentHalf().flags |= CModelInstance::kFrameNoSingleShadow;
    instance->UpdateMotion(channel, nullptr, 0.02f, 0.5f);
    EXPECT_EQ(channel->back->jobCount.load(), 2u);
    EXPECT_EQ(instance->CurrentHalf().shadowModels, 0u);

    // Without "may cast shadows" neither.
    channel->back->bytesUsed = 0;
    channel->back->jobCount = 0;
    // Clearing the frame flags makes the missing state flag the sole reason for having no shadow
    // model jobs; the two conditions are tested apart.
    instance->CurrentHalf().flags = 0;
    instance->stateFlags &= ~CModelInstance::kStateMayCastShadow;
    instance->UpdateMotion(channel, nullptr, 0.02f, 0.5f);
    EXPECT_EQ(channel->back->jobCount.load(), 2u);
}

TEST_F(ModelInstanceMotionTest, TheStepIsClampedUnlessTheInstanceIsAnOverlay) {
    Part(1).clothSet = &simpleSet;
    instance->CurrentHalf().visibleParts = 0x2;
    const struct {
        const char* what;
        float step;
        std::uint32_t frameFlags;
        std::uint16_t drawWord;
        // The steps are compared as bytes, so the expected values must be the same floats that the
        // code computes. 0.005 is raised to 1/90, about 0.0111, and 0.05 is lowered to 1/30, about
        // 0.0333. A step of exactly 0 stays 0 and is not raised to the minimum. An overlay takes
        // the last argument, 0.25, as it is: the upper limit does not apply, and in the last case
        // neither does draw word 0x4.
        float stepped;
    } cases[] = {
        {"short", 0.005f, 0, 0, 1.0f / 90.0f},
        {"long", 0.05f, 0, 0, 1.0f / 30.0f},
        {"inside", 0.02f, 0, 0, 0.02f},
        {"none", 0.0f, 0, 0, 0.0f},
        {"draw word 0x2", 0.02f, 0, 0x2, 0.0f},
        {"draw word 0x4", 0.02f, 0, 0x4, 0.0f},
        {"overlay of player 0", 0.005f, 0x4000, 0, 0.25f},
        {"overlay of player 1", 0.05f, 0x40000, 0x4, 0.25f},
    };
    for (const auto& c : cases) {
        channel->back->bytesUsed = 0;
        channel->back->jobCount = 0;
        // Assigning the flags and the draw word, instead of adding to them, keeps one case from
        // affecting the next.
        instance->CurrentHalf().flags = c.frameFlags;
        instance->requestedDrawWords[1] = c.drawWord;
        instance->UpdateMotion(channel, nullptr, c.step, 0.25f);
        CBytes want;
        want.Head(Part(1), {13, 10}).Cloth(&simpleSet, c.stepped).Finish(Part(1));
        EXPECT_EQ(Jobs(), want.data) << c.what;
    }
}

TEST_F(ModelInstanceMotionTest, PartsPastTheirBoneSetsAreHiddenAndOneFrameRequestsEnd) {
    // Level 1 asks for the second bone set, index 1, which these models lack.
    instance->motionLevel = 1;  // every part model has one bone set
    instance->drawFlags |= CModelInstance::kDrawClothRequests | CModelInstance::kDrawMotionStepped;
    instance->clothTimeScale = 2.0f;
    instance->UpdateMotion(channel, nullptr, 0.02f, 0.5f);
    EXPECT_EQ(channel->back->jobCount.load(), 0u);
    // Parts 1 to 3 lose their bits, so later drawing does not pick them up with stale matrices.
    // Part 0 keeps its bit, as the step makes no job for it in the other tests either.
    EXPECT_EQ(instance->CurrentHalf().visibleParts, 0x1u);
    EXPECT_EQ(instance->drawFlags & (CModelInstance::kDrawClothRequests | CModelInstance::kDrawMotionStepped), 0u);
    // The value -1 means that no time scale is requested, so the 2.0 set above serves one step and
    // is then gone.
    EXPECT_EQ(instance->clothTimeScale, -1.0f);
}

TEST_F(ModelInstanceMotionTest, AFullListOrAnOpenJobLeavesThePartWithoutAJob) {
    instance->CurrentHalf().visibleParts = 0x2;
    // The job is left open on purpose, and it is the one counted below; part 1 gets none because
    // the channel holds one open job at a time.
    ASSERT_TRUE(BeginModelJob(channel, &Part(3)));
    instance->UpdateMotion(channel, nullptr, 0.02f, 0.5f);
    EXPECT_EQ(channel->back->jobCount.load(), 1u) << "the open job refuses the next";
    channel->CloseJob();

    // Leaves 47 bytes free, one less than a job head needs. The job must be refused before
    // anything is written past the end.
    channel->back->bytesUsed = channel->back->capacity - 47;
    channel->back->jobCount = 0;
    instance->UpdateMotion(channel, nullptr, 0.02f, 0.5f);
    EXPECT_EQ(channel->back->jobCount.load(), 0u);
    EXPECT_FALSE(BeginModelJob(nullptr, &Part(1)));
}

// Cloth operations on the sample cloth character's set.
class ModelInstanceClothTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        if (HasFatalFailure()) return;
        model = Load(content::WriteModel(content::SampleClothModelFile()));
        ASSERT_NE(model, nullptr);
        // The part holds its own reference to the model besides the one from Load, so TearDown has
        // to give up both.
        part.SetModel(model, nullptr);
        set = zuno::S_CLOTH_SET::Create(&part.record, &part, &heap);
        ASSERT_NE(set, nullptr);
        ASSERT_GT(set->clothCount, 0u);
        part.clothSet = set;
        // Part slot 1 and shadow slot 0 point at the same object. Part calls and shadow model
        // calls can therefore be checked on the same cloth.
        instance.partCount = 2;
        instance.shadowModelCount = 1;
        instance.parts[1] = &part;
        instance.shadowModels[0] = &part;
    }
    void TearDown() override {
        part.ReleaseModel();
        if (model != nullptr) model->Release();
        CModelTest::TearDown();
    }
    zuno::CClothObject& Cloth() { return *set->cloths[0]; }

    zuno::CModelData* model = nullptr;
    CPooledModelObject part;
    zuno::S_CLOTH_SET* set = nullptr;
    CModelInstance instance;
};

TEST_F(ModelInstanceClothTest, ForceActsOnlyWithTheClothFlag) {
    const zuno::S_VECTOR4 wind = {1.0f, 2.0f, 3.0f, 4.0f};
    instance.SetPartsClothForce(wind);
    // The first call comes before the flag is set and must leave the force at 0, although the part
    // does have a cloth set.
    EXPECT_EQ(Cloth().externalForce.x, 0.0f) << "no cloth flag";
    instance.drawFlags |= CModelInstance::kDrawHasCloth;
    instance.SetPartsClothForce(wind);
    EXPECT_EQ(Cloth().externalForce.y, 2.0f);
    // Only x, y and z describe the force; the 4 given as w is stored as 0.
    EXPECT_EQ(Cloth().externalForce.w, 0.0f);
    instance.ClearPartsClothForce();
    EXPECT_EQ(Cloth().externalForce.y, 0.0f);
}

TEST_F(ModelInstanceClothTest, RestartsTakeTheTimeScaleOrNone) {
    using zuno::CClothBaseObject;
    const struct {
        float scale;
        // A negative scale means none and is stored as exactly -1, so -3 does not reach the cloth
        // as a time scale.
        float stored;
    } cases[] = {{0.5f, 0.5f}, {-3.0f, -1.0f}};
    for (const auto& c : cases) {
        // Both request bits are cleared first; otherwise bits left by the previous case would
        // satisfy the checks without the restart doing anything.
        Cloth().flags &= ~(CClothBaseObject::kResetRequested | CClothBaseObject::kSnapRequested);
        instance.clothTimeScale = c.scale;
        instance.RestartPartCloth(1);
        EXPECT_EQ(Cloth().settleTimeScale, c.stored);
        EXPECT_NE(Cloth().flags & CClothBaseObject::kResetRequested, 0u);
        EXPECT_NE(Cloth().flags & CClothBaseObject::kSnapRequested, 0u);
    }
    Cloth().flags &= ~CClothBaseObject::kResetRequested;
    instance.RestartShadowModelCloth(0);
    EXPECT_NE(Cloth().flags & CClothBaseObject::kResetRequested, 0u);
    // Indices past the parts or shadow models are ignored.
    instance.RestartPartCloth(2);
    instance.RestartPartCloth(40);
    instance.RestartShadowModelCloth(1);
    instance.RestartShadowModelCloth(40);
    Cloth().flags &= ~CClothBaseObject::kResetRequested;
    instance.ResetPartsCloth();
    EXPECT_NE(Cloth().flags & CClothBaseObject::kResetRequested, 0u);
}

// A clone of a model data whose parameter lists the test builds: list k has parameters named by `names[k]`.
class ModelInstanceParameterTest : public ::testing::Test {
protected:
    using Table = zuno::TModelTable<zuno::S_MATERIAL_PARAMETER_SET*>;

    void SetUp() override {
        source = zuno::CModelData::CreateEmpty(&heap);
        ASSERT_NE(source, nullptr);
        instance.partCount = 2;
    }
    void TearDown() override {
        // The private lists go first, while the parts still have their models. Freeing puts the
        // shared table back into the model data, which ReleaseModel may then destroy.
        instance.FreeParameterLists();
        for (CPooledModelObject& part : partObjects) part.ReleaseModel();
        // The table lies in a vector of the fixture and not on the heap, so the source must lose
        // its pointer to it before it is released.
        source->parameterSets = nullptr;
        source->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // Lists for the source and a clone on each of the instance's parts.
    void Build(const std::vector<std::vector<const char*>>& names) {
        for (const auto& list : names) {
            // The size is an 8-byte header plus 32 bytes for each parameter, counted in 8-byte
            // words with one to spare: three parameters give 104 / 8 + 1 = 14 words. Using 64-bit
            // words also aligns the pointers inside.
            auto& words = listWords.emplace_back((8 + 32 * list.size()) / 8 + 1);
            auto* set = reinterpret_cast<zuno::S_MATERIAL_PARAMETER_SET*>(words.data());
            set->count = static_cast<std::uint32_t>(list.size());
            for (std::size_t p = 0; p < list.size(); ++p) (*set)[p] = {4, 0, 0, 0, list[p], &originalValue};
            // This pointer stays good when listWords grows, because moving an inner vector keeps
            // its storage where it is.
            lists.push_back(set);
        }
        // One word for the count and one for each list pointer, so two lists take three words.
        tableWords.assign(1 + lists.size(), 0);
        table = reinterpret_cast<Table*>(tableWords.data());
        table->count = static_cast<std::uint32_t>(lists.size());
        for (std::size_t k = 0; k < lists.size(); ++k) (*table)[k] = lists[k];
        source->parameterSets = table;
        for (std::uint32_t i = 0; i < 2; ++i) {
            zuno::CModelData* clone = source->Clone();
            ASSERT_NE(clone, nullptr);
            partObjects[i].SetModel(clone, nullptr);
            // The part took its own reference in SetModel; dropping this one leaves the part as
            // the sole owner of the clone.
            clone->Release();
            instance.parts[i] = &partObjects[i];
        }
    }
    const zuno::S_MATERIAL_PARAMETER& Parameter(int part, std::uint32_t list, std::uint32_t p) {
        return (*(*partObjects[part].record.modelData->parameterSets)[list])[p];
    }

    CFailingAllocator heap{1 << 20};
    zuno::CModelData* source = nullptr;
    std::vector<std::vector<std::uint64_t>> listWords;
    std::vector<zuno::S_MATERIAL_PARAMETER_SET*> lists;
    std::vector<std::uint64_t> tableWords;
    Table* table = nullptr;
    float originalValue = 7.0f;
    CPooledModelObject partObjects[2];
    CModelInstance instance;
};

TEST_F(ModelInstanceParameterTest, ClonedListsAreTheInstancesAndBindOnlyTheirFourNames) {
    Build({{"fFluxaThreshold", "fOther", "f2FluxaAdditionalTexOffset"},
           {"f3FluxaMaskBlendScale", "fFluxaAdditionalTexThreshold", "fFluxaThresholdX"}});
    // Measured after Build, so the last check shows that freeing gives back exactly what cloning
    // took.
    const std::int32_t before = heap.BytesInUse();
    ASSERT_EQ(instance.CloneParameterLists(&heap), 1);
    EXPECT_NE(instance.stateFlags & CModelInstance::kStatePrivateParameters, 0u);
    EXPECT_GT(heap.BytesInUseByTag(43), 0);
    EXPECT_GT(heap.BytesInUseByTag(7), 0);
    EXPECT_NE(partObjects[0].record.modelData->parameterSets, table);
    EXPECT_EQ(source->parameterSets, table) << "the shared model keeps its own lists";

    instance.BindFluxaParameters();
    // Binding points the parameters into the settings of their own part. The part must therefore
    // stay at its address for as long as the lists are bound.
    const SPartDrawSettings& s = partObjects[1].settings;
    EXPECT_EQ(Parameter(1, 0, 0).value, &s.alphaLevel);
    EXPECT_EQ(Parameter(1, 0, 1).value, &originalValue);
    EXPECT_EQ(Parameter(1, 0, 2).value, &s.scrollU);
    EXPECT_EQ(Parameter(1, 1, 0).value, s.channelColor);
    EXPECT_EQ(Parameter(1, 1, 1).value, &s.colorWeight);
    EXPECT_EQ(Parameter(1, 1, 2).value, &originalValue) << "names are compared whole";
    EXPECT_EQ((*lists[0])[0].value, &originalValue) << "the shared lists stay untouched";

    instance.FreeParameterLists();
    EXPECT_EQ(instance.stateFlags & CModelInstance::kStatePrivateParameters, 0u);
    // The part gets back the very same table pointer and not an equal copy.
    EXPECT_EQ(partObjects[0].record.modelData->parameterSets, table);
    EXPECT_EQ(heap.BytesInUse(), before);
}

TEST_F(ModelInstanceParameterTest, AnyFailureLeavesEveryPartAsItWas) {
    std::vector<std::vector<const char*>> thirteen(13, std::vector<const char*>{"fOther"});
    const struct {
        const char* what;
        std::vector<std::vector<const char*>> lists;
        // Requests are counted from the call of FailRequest. For two lists they run: 1 the first
        // part's table, 2 and 3 its lists, 4 the second part's table, 5 and 6 its lists. Failing
        // at 4 or 6 shows that the finished first part is undone as well. The value 0 fails no
        // request, so the first two cases must be refused for their list count, 0 or 13.
        std::int32_t failingRequest;
    } cases[] = {
        {"no lists", {}, 0},
        {"more than twelve", thirteen, 0},
        {"the first table", {{"a"}, {"b"}}, 1},
        {"a list of the first part", {{"a"}, {"b"}}, 3},
        {"the second part's table", {{"a"}, {"b"}}, 4},
        {"a list of the second part", {{"a"}, {"b"}}, 6},
    };
    for (const auto& c : cases) {
        // Called by hand to undo SetUp or the previous case, including its leak check. The
        // framework's own call at the end then covers the last case, so each round must leave a
        // complete set-up behind.
        TearDown();
        listWords.clear();
        lists.clear();
        source = zuno::CModelData::CreateEmpty(&heap);
        // The records are emptied before Build, so the new clones start from a clean part.
        for (CPooledModelObject& part : partObjects) part.record = {};
        Build(c.lists);
        const std::int32_t before = heap.BytesInUse();
        heap.FailRequest(c.failingRequest);
        EXPECT_EQ(instance.CloneParameterLists(&heap), 0) << c.what;
        // Failure is switched off again before anything else allocates, such as the Build of the
        // next case.
        heap.FailRequest(0);
        EXPECT_EQ(instance.stateFlags & CModelInstance::kStatePrivateParameters, 0u) << c.what;
        for (CPooledModelObject& part : partObjects) EXPECT_EQ(part.record.modelData->parameterSets, table) << c.what;
        EXPECT_EQ(heap.BytesInUse(), before) << c.what << ": every copy freed";
    }
}

TEST_F(ModelInstanceParameterTest, SharedModelDataIsNeverGivenPrivateLists) {
    Build({{"fFluxaThreshold"}});
    // Part 1 now holds the shared source itself instead of a clone. Giving it private lists would
    // change them for every user of that model.
    partObjects[1].SetModel(source, nullptr);
    // A shared part is passed over and does not make the call fail: it still returns 1, and part 0
    // gets its lists.
    ASSERT_EQ(instance.CloneParameterLists(&heap), 1);
    instance.BindFluxaParameters();
    EXPECT_EQ(source->parameterSets, table);
    // Binding must pass over part 1 too, since writing there would make the shared list point into
    // one instance's settings.
    EXPECT_EQ((*lists[0])[0].value, &originalValue);
    EXPECT_EQ(Parameter(0, 0, 0).value, &partObjects[0].settings.alphaLevel);
}

}  // namespace
