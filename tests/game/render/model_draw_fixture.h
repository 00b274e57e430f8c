// Hand-built models and shaders for the draw-pass tests: a model whose one bone set lists sub-draws with
// chosen render groups, and a shader that writes what the mesh-range draw asks of it into a shared log.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/render/shader.h"
#include "engine/scene/model_data.h"
#include "game/render/pooled_model_object.h"

namespace render_test {

// One bone set whose sub-draws have the given base variants (the first range's, then the second range's)
// and mesh kind; the part draws it. Sub-draw e is labelled "<name>.<e>".
class CSubDrawModel {
public:
    CSubDrawModel(zuno::IMemoryAllocator* allocator, std::string name, const std::vector<std::int16_t>& first,
                  const std::vector<std::int16_t>& second, std::uint16_t kind = 0)
        : name(std::move(name)) {
        std::vector<std::int16_t> variants = first;
        variants.insert(variants.end(), second.begin(), second.end());
        entries.resize(variants.size());
        for (std::size_t e = 0; e < variants.size(); ++e)
            entries[e] = {0, variants[e], kind, 0, 0, 0, 0, 0, 0};
        groupWords.resize(sizeof(zuno::S_MESH_GROUP) / 8 + entries.size());
        auto* group = ::new (groupWords.data()) zuno::S_MESH_GROUP{nullptr,
                                                                   nullptr,
                                                                   0,
                                                                   static_cast<std::uint32_t>(first.size()),
                                                                   static_cast<std::uint32_t>(second.size()),
                                                                   7,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0};
        auto** slots = reinterpret_cast<zuno::S_MESH_ENTRY**>(group + 1);
        for (std::size_t e = 0; e < entries.size(); ++e) slots[e] = &entries[e];
        tableWords.resize(sizeof(zuno::S_MESH_GROUP_TABLE) / 8 + 1);
        auto* table = ::new (tableWords.data()) zuno::S_MESH_GROUP_TABLE{1, {1, 0}, 0, {nullptr, nullptr}};
        table->Groups()[0] = group;
        table->lists[0] = &table->Groups()[0];
        data = zuno::CModelData::CreateEmpty(allocator);
        data->meshGroups = table;
        part.record.modelData = data;
    }
    ~CSubDrawModel() {
        part.record.modelData = nullptr;
        data->meshGroups = nullptr;
        data->Release();
    }
    CSubDrawModel(const CSubDrawModel&) = delete;
    CSubDrawModel& operator=(const CSubDrawModel&) = delete;

    // The label of a sub-draw of this model, or empty.
    std::string Label(const zuno::S_MESH_ENTRY* subDraw) const {
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (&entries[e] == subDraw) return name + "." + std::to_string(e);
        }
        return {};
    }

    std::string name;
    std::vector<zuno::S_MESH_ENTRY> entries;
    CPooledModelObject part;
    zuno::CModelData* data = nullptr;

private:
    std::vector<std::uint64_t> groupWords;
    std::vector<std::uint64_t> tableWords;
};

// Logs "<name>.Begin", ".End", ".BeginPass <p>", ".EndPass", ".EndPasses", and "draw" for each primitive
// committed in between. Lives on the test's stack: the count never reaches 0.
class CLoggingShader final : public zuno::CShader {
public:
    CLoggingShader(std::string name, std::vector<std::string>* log, std::int32_t passes = 1)
        : name(std::move(name)), log(log), passes(passes) {
        refCount = 1000;
    }

    bool Begin() override {
        Note(".Begin");
        return beginAnswer;
    }
    void End() override { Note(".End"); }
    std::int32_t GetPassCount() override { return passes; }
    void EndPasses() override { Note(".EndPasses"); }
    bool BeginPass(std::int32_t pass) override {
        Note(".BeginPass " + std::to_string(pass) + (probe ? " " + probe() : std::string()));
        return pass != failingPass;
    }
    void EndPass() override { Note(".EndPass" + (endProbe ? " " + endProbe() : std::string())); }
    bool CommitChanges() override {
        log->push_back("draw");
        return true;
    }

    bool beginAnswer = true;
    std::int32_t failingPass = -1;
    // Appended to every EndPass line.
    std::function<std::string()> endProbe;
    // Appended to every BeginPass line: the states the pass draws with.
    std::function<std::string()> probe;

private:
    void Note(const std::string& what) { log->push_back(name + what); }

    std::string name;
    std::vector<std::string>* log;
    std::int32_t passes;
};

}  // namespace render_test
