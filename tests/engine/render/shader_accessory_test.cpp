/*
 * Checks name hashing, the registry of accessory creators, option lookup in an entry, and the
 * order in which a decorated shader drives its accessory chain. The decorator tests run a fake
 * shader and three logging accessories that write to one shared log, so the sequence of strings in
 * it shows the order of calls and where a refusal stopped them. The fixture places shader and
 * accessories in one aligned block, links the chain by hand and leaves the accessories'
 * destruction to the decorator. Creators register themselves while they live, so the registry
 * tests depend on scope.
 */
#include "engine/render/shader_accessory.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/shader.h"
#include "tests/engine/render/shader_accessory_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShaderAccessory;
using zuno::CShaderAccessoryCreator;
using zuno::S_SHADER_ACCESSORY_HEAD;

// Records every call it receives in a shared log, under its own name.
class CLoggingAccessory : public CShaderAccessory {
public:
    // The one answer serves both Setup and Begin, so a refusing accessory stops whichever of the
    // two chains is run.
    CLoggingAccessory(std::vector<std::string>* log, std::string name, bool agrees = true)
        : log(log), name(std::move(name)), agrees(agrees) {}
    ~CLoggingAccessory() override { Note("destroy"); }

    // The comma operator logs first and then yields the answer, so a refusing accessory still
    // leaves its line in the log.
    bool Setup(zuno::CShader*) override { return Note("setup"), agrees; }
    bool Begin(zuno::CShader*) override { return Note("begin"), agrees; }
    void End(zuno::CShader*) override { Note("end"); }
    // Defined below CFakeShader, because its body needs that class complete for the cast.
    void Apply(zuno::CShader* shader) override;
    void OnRegister(zuno::CShader*) override { Note("register"); }
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD*, zuno::CDX9TexContext*,
                            zuno::CShader*) override {
        Note("effect " + std::to_string(kind));
    }

    // The shader's flags as they stood during the last Apply; a commit clears the applied flag
    // again, so the test cannot read it afterwards.
    std::uint32_t flagsSeen = 0;

private:
    void Note(const std::string& what) { log->push_back(name + " " + what); }

    // Not owned. It must outlive the accessory, whose destructor still writes to it.
    std::vector<std::string>* log;
    std::string name;
    bool agrees;
};

// A shader class with the virtual operations the decorator wraps, each logged.
class CFakeShader : public zuno::CShader {
public:
    // Together with the applied flag, this bit makes SelectParameterBlock pass a new block on to
    // the accessories.
    static constexpr std::uint32_t kFlagImmediateRefresh = 0x04;
    // Marks a selected block that is still to be resolved; a commit that finds it calls
    // ResolveParameterBlock first.
    static constexpr std::uint32_t kFlagBlockChanged = 0x20;

    // As the base of the decorator this destructor runs after the decorator's own, which puts
    // "shader destroy" last in the log.
    virtual ~CFakeShader() { log->push_back("shader destroy"); }
    virtual bool Begin() { return log->push_back("shader begin"), beginResult; }
    virtual void End() { log->push_back("shader end"); }
    virtual bool CommitChanges() {
        log->push_back("shader commit");
        return true;
    }
    // Answers null here, so any accessory found through the decorated shader comes from the
    // decorator's own search of the chain.
    virtual CShaderAccessory* FindAccessory(const char*) { return nullptr; }
    virtual void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD*, zuno::CDX9TexContext*) {
        log->push_back("shader effect " + std::to_string(kind));
    }
    virtual bool InitializeParameters() { return log->push_back("shader initialize"), true; }
    virtual void RegisterParameters(zuno::S_SHADER_SLOT_TABLE*) { log->push_back("shader register"); }
    virtual bool SelectParameterBlock(std::int32_t) { return log->push_back("shader select"), true; }
    // Clearing the bit is part of the job: a second commit must find nothing pending and start
    // with the refresh.
    void ResolveParameterBlock() {
        log->push_back("shader resolve");
        flags &= ~kFlagBlockChanged;
    }
    void RefreshTechnique() { log->push_back("shader refresh"); }

    // Null until the fixture sets it. Every logged operation, the destructor included,
    // dereferences it without a check.
    std::vector<std::string>* log = nullptr;
    std::uint32_t flags = 0;
    bool beginResult = true;
};

using CDecoratedFake = zuno::CShaderDecorator<CFakeShader>;

// The cast holds because these tests pass a CDecoratedFake, which derives from CFakeShader; with
// another shader class it would be undefined.
void CLoggingAccessory::Apply(zuno::CShader* shader) {
    flagsSeen = static_cast<CFakeShader*>(shader)->flags;
    Note("apply");
}

class ShaderDecoratorTest : public ::testing::Test {
protected:
    // A decorated fake with accessories "First", "Second", "First", in one block as the creation lays
    // them out; the second refuses Setup and Begin when asked to.
    void Make(bool secondAgrees = true) {
        // One allocation holds the shader and its accessories. The explicit alignment has to be
        // repeated in the matching operator delete.
        void* memory = ::operator new (kBlock, std::align_val_t{16});
        shader = new (memory) CDecoratedFake();
        // Set straight after construction, since even the destructor logs.
        shader->log = &log;
        auto* at = static_cast<std::byte*>(memory) + CDecoratedFake::AccessoryStorageOffset();
        const CAccessoryEntry* entries[] = {&first, &second, &first};
        const char* names[] = {"a", "b", "c"};
        CShaderAccessory* previous = nullptr;
        for (int i = 0; i < 3; ++i) {
            // Only the middle accessory, "b", can refuse; "a" then shows what runs before a
            // refusal and "c" what is skipped after it.
            auto* accessory = new (at) CLoggingAccessory(&log, names[i], i != 1 || secondAgrees);
            // "a" and "c" share the entry "First", which gives the lookup test two candidates for
            // one name. The accessory keeps a pointer into the fixture's entry.
            accessory->entry = &entries[i]->Head();
            if (previous == nullptr) {
                shader->accessories = accessory;
            } else {
                previous->next = accessory;
            }
            previous = accessory;
            // Rounds the size up to the next multiple of 16: 40 would become 55 & ~15 = 48. kBlock
            // uses the same formula, so the two must change together.
            at += (sizeof(CLoggingAccessory) + 15) & ~std::size_t{15};
        }
    }

    // Placement new rules out a plain delete: the destructor is called by hand, taking the chain
    // with it, and the block is freed after that. A null shader means the test made none or has
    // already destroyed it.
    void TearDown() override {
        if (shader == nullptr) return;
        shader->~CDecoratedFake();
        ::operator delete (static_cast<void*>(shader), std::align_val_t{16});
    }

    // Swapping empties the log, so the next expectation sees just the calls made since this one.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // The decorated shader, then its three accessories, each on a 16-byte boundary.
    static constexpr std::size_t kBlock =
        CDecoratedFake::AccessoryStorageOffset() + 3 * ((sizeof(CLoggingAccessory) + 15) & ~std::size_t{15});
    // The accessories point into these entries. TearDown runs before fixture members are
    // destroyed, so the entries and the log outlast the shader.
    const CAccessoryEntry first{"First", {}};
    const CAccessoryEntry second{"Second", {}};
    std::vector<std::string> log;
    CDecoratedFake* shader = nullptr;
};

// The hash multiplies by 27 and adds the next character: "AB" gives 65 * 27 + 66 = 1821.
TEST(ShaderAccessoryHashTest, NamesHashOverSignedCharacters) {
    EXPECT_EQ(zuno::HashAccessoryName(""), 0u);
    EXPECT_EQ(zuno::HashAccessoryName("AB"), 65u * 27u + 66u);
    // A byte above 127 enters as a negative value.
    EXPECT_EQ(zuno::HashAccessoryName("\xE9"), 0xFFFFFFE9u);
    // The byte 0xE9 counts as -23, so the result is 1755 - 23 = 1732 where an unsigned reading
    // would give 1755 + 233.
    EXPECT_EQ(zuno::HashAccessoryName("A\xE9"), 65u * 27u - 23u);
}

// Serves registry lookups alone. Create answers null because these tests never build an accessory
// from it.
class CTestCreator : public CShaderAccessoryCreator {
public:
    using CShaderAccessoryCreator::CShaderAccessoryCreator;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD&) const override { return 16; }
    CShaderAccessory* Create(void*, const S_SHADER_ACCESSORY_HEAD&) const override { return nullptr; }
};

TEST(ShaderAccessoryCreatorTest, TheLaterOfTwoCreatorsUnderOneNameIsFoundUntilItGoes) {
    const CAccessoryEntry entry("Twin", {});
    CTestCreator earlier("Twin");
    {
        // Registers on construction and leaves the registry at the end of this scope, which
        // uncovers the earlier creator again.
        CTestCreator later("Twin");
        EXPECT_EQ(CShaderAccessoryCreator::Find(entry.Head()), &later);
    }
    EXPECT_EQ(CShaderAccessoryCreator::Find(entry.Head()), &earlier);
    EXPECT_EQ(earlier.GetHash(), zuno::HashAccessoryName("Twin"));
    EXPECT_EQ(earlier.CountParameters(entry.Head()), 0) << "the base creator adds no parameter";
}

TEST(ShaderAccessoryCreatorTest, ASameHashMisspellingIsNotMatched) {
    // Guards the premise: 65 * 27 + 98 and 66 * 27 + 71 are both 1853. Should the hash change, the
    // test stops here rather than pass for the wrong reason.
    ASSERT_EQ(zuno::HashAccessoryName("Ab"), zuno::HashAccessoryName("BG"));
    CTestCreator creator("Ab");
    EXPECT_EQ(CShaderAccessoryCreator::Find(CAccessoryEntry("BG", {}).Head()), nullptr);
    EXPECT_EQ(CShaderAccessoryCreator::Find(CAccessoryEntry("Ab", {}).Head()), &creator);
}

TEST(ShaderAccessoryCreatorTest, CreatorsRegisteredInAnyOrderAreEachFound) {
    // Registered from the highest hash down: a list out of order would end the walk too early.
    const char* names[] = {"Zeta", "Mid", "Alpha", "B", "\xE9xtra"};
    std::vector<std::unique_ptr<CTestCreator>> creators;
    // Held by pointer so that growth of the vector does not move a creator, whose address is what
    // Find returns.
    for (const char* name : names) creators.push_back(std::make_unique<CTestCreator>(name));
    for (std::size_t i = 0; i < creators.size(); ++i) {
        EXPECT_EQ(CShaderAccessoryCreator::Find(CAccessoryEntry(names[i], {}).Head()), creators[i].get())
            << names[i];
    }
    EXPECT_EQ(CShaderAccessoryCreator::Find(CAccessoryEntry("Beta", {}).Head()), nullptr);
}

TEST(ShaderAccessoryEntryTest, OptionsAreFoundByTheirKeysHash) {
    const CAccessoryEntry entry("EnvMap", {{"MapType", 3}, {"Transform", -1}}, 0);
    // A starting value that no option holds, so a lookup that wrote nothing would show.
    std::int32_t value = 99;
    EXPECT_TRUE(zuno::FindAccessoryOption(entry.Head(), "Transform", &value));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(zuno::FindAccessoryOption(entry.Head(), "RGBS", &value));
    EXPECT_EQ(value, -1) << "a missing option leaves the value alone";
    EXPECT_EQ(zuno::GetAccessoryOption(entry.Head(), "MapType", 0), 3);
    EXPECT_EQ(zuno::GetAccessoryOption(entry.Head(), "RGBS", 7), 7);
    EXPECT_STREQ(zuno::GetAccessoryName(entry.Head()), "EnvMap");
    EXPECT_FALSE(zuno::IsAccessoryRequired(entry.Head()));
    EXPECT_TRUE(zuno::IsAccessoryRequired(CAccessoryEntry("EnvMap", {}).Head()));
}

// Hash and name must both agree: "BG" has the right hash with the wrong name, and the last case
// the right name with a wrong hash.
TEST(ShaderAccessoryBaseTest, ComparesTheEntrysHashAndName) {
    const CAccessoryEntry entry("Ab", {});
    CShaderAccessory accessory;
    accessory.entry = &entry.Head();
    EXPECT_TRUE(accessory.IsNamed("Ab", zuno::HashAccessoryName("Ab")));
    EXPECT_FALSE(accessory.IsNamed("BG", zuno::HashAccessoryName("BG")));
    EXPECT_FALSE(accessory.IsNamed("Ab", 0));
}

TEST_F(ShaderDecoratorTest, BeginRunsTheAccessoriesAfterTheShaderAndStopsAtTheFirstRefusal) {
    Make(false);
    EXPECT_FALSE(shader->Begin());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader begin", "a begin", "b begin"}));

    // With the shader itself refusing, not even the first accessory is begun.
    shader->beginResult = false;
    EXPECT_FALSE(shader->Begin());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader begin"}));
}

TEST_F(ShaderDecoratorTest, EndRunsTheAccessoriesBeforeTheShader) {
    Make();
    EXPECT_TRUE(shader->Begin());
    // Drops the lines of Begin so that the comparison covers End alone.
    TakeLog();
    shader->End();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a end", "b end", "c end", "shader end"}));
}

TEST_F(ShaderDecoratorTest, CommitResolvesAPendingBlockAndAppliesTheAccessoriesWhileFlagged) {
    Make();
    shader->flags = CFakeShader::kFlagBlockChanged;
    EXPECT_TRUE(shader->CommitChanges());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader resolve", "shader refresh", "a apply", "b apply",
                                                   "c apply", "shader commit"}));
    // The applied flag stands alone here: it is set before the first Apply, and the pending bit
    // has by then been cleared by the resolve.
    EXPECT_EQ(static_cast<CLoggingAccessory*>(shader->accessories)->flagsSeen,
              zuno::kShaderFlagAccessoriesApplied);
    EXPECT_EQ(shader->flags, 0u) << "the applied flag is cleared after the commit";

    EXPECT_TRUE(shader->CommitChanges());
    EXPECT_EQ(TakeLog().front(), "shader refresh") << "nothing pending, nothing resolved";
}

TEST_F(ShaderDecoratorTest, ABlockSelectedDuringACommitReachesTheAccessories) {
    Make();
    EXPECT_TRUE(shader->SelectParameterBlock(1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader select"})) << "outside a commit";

    // The two flags are tried step by step, because neither a commit in progress nor immediate
    // refresh is enough without the other.
    shader->flags = zuno::kShaderFlagAccessoriesApplied;
    EXPECT_TRUE(shader->SelectParameterBlock(1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader select"})) << "without immediate refresh";

    shader->flags = zuno::kShaderFlagAccessoriesApplied | CFakeShader::kFlagImmediateRefresh;
    EXPECT_TRUE(shader->SelectParameterBlock(1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader select", "a apply", "b apply", "c apply"}));
}

TEST_F(ShaderDecoratorTest, SetUpRegistrationAndEffectParametersFollowTheShader) {
    Make(false);
    EXPECT_FALSE(shader->InitializeParameters());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shader initialize", "a setup", "b setup"}));

    // Unlike set-up, registration and effect parameters have no answer to stop at, so they reach
    // "c" although "b" refused before.
    shader->RegisterParameters(nullptr);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"shader register", "a register", "b register", "c register"}));

    shader->SetEffectParameter(6, nullptr, nullptr);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"shader effect 6", "a effect 6", "b effect 6", "c effect 6"}));
}

TEST_F(ShaderDecoratorTest, FindAccessoryAnswersTheFirstOfItsName) {
    Make();
    // The third accessory carries the same name, so this also pins the search to chain order.
    EXPECT_EQ(shader->FindAccessory("First"), shader->accessories);
    EXPECT_EQ(shader->FindAccessory("Second"), shader->accessories->next);
    EXPECT_EQ(shader->FindAccessory("Third"), nullptr);
}

TEST_F(ShaderDecoratorTest, DestructionDestroysTheChainBeforeTheShader) {
    Make();
    shader->~CDecoratedFake();
    ::operator delete (static_cast<void*>(shader), std::align_val_t{16});
    // Tells TearDown that the shader is gone; without it the block would be destroyed and freed
    // twice. The log belongs to the fixture and can still be read.
    shader = nullptr;
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a destroy", "b destroy", "c destroy", "shader destroy"}));
}

}  // namespace
}  // namespace zuno_test
