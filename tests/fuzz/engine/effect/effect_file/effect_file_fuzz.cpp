// Effect files: whatever bytes come are loaded as an effect object from a byte-array stream; an object that
// loads is cloned once, both are stepped four times and destroyed. Nothing may read outside the file or
// the images, and the heap must end where it began.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/sample_effects.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (const content::SampleEffect& sample : content::BuildSampleEffects()) seeds.push_back(sample.file);
    return seeds;
}

void Step(zuno::CEffectObject* object) {
    for (std::uint32_t i = 0; i < object->GetContainerCount(); ++i) {
        zuno::CEffectContainer* container = object->GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e)
            container->emitters[e]->Update(1.0f / 30.0f);
        container->IsFinished();
    }
}

void Run(fuzz::Input input) {
    static std::vector<std::uint8_t> buffer(32 << 20);
    static zuno::CMemoryAllocator heap;
    heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);

    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CEffectObject* object = zuno::CEffectObject::Load(&stream, &heap, nullptr);
    if (object == nullptr) {
        if (heap.BytesInUse() != 0) std::abort();
        return;
    }
    zuno::CEffectObject* clone = object->Clone(&heap, nullptr);
    for (int i = 0; i < 4; ++i) {
        Step(object);
        if (clone != nullptr) Step(clone);
    }
    object->CountParticles();
    if (clone != nullptr) clone->Destroy();
    object->Destroy();
    if (heap.BytesInUse() != 0) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_file, Seeds, Run)
