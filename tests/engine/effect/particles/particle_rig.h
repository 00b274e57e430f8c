// One emitter record and the instance that feeds it, built into a table image with the content writers and
// checked by the image validator, and a particle made from the record's template: what the spawn program, the
// draw set-up and the modules run on in these tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "math/math_types.h"
#include "engine/effect/programs/effect_program_format.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/effect_program_writer.h"
#include "tools/content/particle_record_writer.h"

namespace particle_test {

namespace fmt = zuno::effect_format;
using Bytes = std::vector<std::uint8_t>;

// Where the rig's particles keep each attribute (stride 768; the draw layouts' fields lie below 112).
inline constexpr std::uint32_t kStride = 768;
struct SlotAt {
    int slot;
    std::int32_t offset;
};
inline constexpr SlotAt kSlots[] = {
    {1, 48},   {5, 112},  {7, 176},  {8, 240},  {12, 304}, {13, 368}, {18, 432}, {19, 496}, {6, 560},
    {9, 576},  {10, 592}, {11, 608}, {14, 624}, {15, 640}, {16, 656}, {20, 672}, {4, 688},  {28, 692},
    {29, 696}, {30, 700}, {31, 704}, {32, 708}, {33, 712}, {34, 716}, {35, 720}, {36, 724}, {37, 728},
    {38, 732}, {39, 736}, {40, 740}, {41, 744}, {43, 748}, {61, 752}, {62, 756}, {27, 760},
};
inline std::int32_t OffsetOf(int slot) {
    for (const SlotAt& s : kSlots) {
        if (s.slot == slot) return s.offset;
    }
    return -1;
}

inline zuno::S_MATRIX44 Identity() {
    zuno::S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A template of the rig's stride with every slot present; `fill` writes its values.
inline content::EmitterRecordWriter RigRecord(const Bytes& templateImage = {}) {
    content::EmitterRecordWriter writer;
    for (const SlotAt& s : kSlots) writer.Slot(s.slot, s.offset);
    Bytes image = templateImage;
    image.resize(kStride, 0);
    const std::uint32_t stride = kStride;
    std::memcpy(image.data(), &stride, 4);
    writer.Template(image);
    return writer;
}

template <class T>
void PutAt(Bytes& bytes, std::size_t at, const T& value) {
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

class ParticleRig {
public:
    // Builds, validates and binds; the particle starts as the template.
    void Build(const content::EmitterRecordWriter& record,
               const content::EmitterInstanceWriter& instanceWriter = content::EmitterInstanceWriter()) {
        image = content::EffectImageBuilder()
                    .Record(0, record.Build())
                    .InstanceOf(0, instanceWriter.Build())
                    .Build();
        zuno::S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(
            zuno::ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << "fault " << static_cast<int>(check.fault) << " at " << check.offset;
        this->record = Item(fmt::table::kRecordTable);
        instance = Item(fmt::table::kInstanceTable);
        const std::uint8_t* tpl = zuno::particle_data::TemplateAt(this->record, 0);
        particle.assign(tpl, tpl + zuno::particle_data::ParticleSize(this->record));
        zuno::EffectRandom::Reset();
    }

    zuno::SpawnContext Context() { return {instance, &matrix, &position, parent}; }
    void Spawn() {
        zuno::RunSpawnProgram(zuno::FindSpawnProgram(record), record, particle.data(), Context());
    }
    void Reverse() { zuno::RunSpawnProgramReverse(zuno::FindSpawnProgram(record), record, particle.data()); }

    template <class T>
    T At(std::int32_t offset) const {
        T v;
        std::memcpy(&v, particle.data() + offset, sizeof(v));
        return v;
    }
    template <class T>
    T Slot(int slot) const {
        return At<T>(OffsetOf(slot));
    }
    template <class T>
    void SetAt(std::int32_t offset, const T& v) {
        std::memcpy(particle.data() + offset, &v, sizeof(v));
    }
    template <class T>
    void SetSlot(int slot, const T& v) {
        SetAt(OffsetOf(slot), v);
    }

    Bytes image;
    std::uint8_t* record = nullptr;
    std::uint8_t* instance = nullptr;
    Bytes particle;
    zuno::S_MATRIX44 matrix = Identity();
    zuno::S_VECTOR4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    zuno::S_EFFECT_TRANSFORM* parent = nullptr;

private:
    std::uint8_t* Item(std::uint32_t field) {
        std::int32_t offset;
        std::memcpy(&offset, image.data() + field, 4);
        std::uint8_t* entry = image.data() + field + offset;
        std::memcpy(&offset, entry, 4);
        return entry + offset;
    }
};

}  // namespace particle_test
