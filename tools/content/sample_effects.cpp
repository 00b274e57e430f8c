#include "tools/content/sample_effects.h"

#include <cstring>

#include "engine/effect/effect_format.h"
#include "tools/content/effect_file_writer.h"
#include "tools/content/effect_image_builder.h"

namespace content {

namespace {

namespace shape = zuno::effect_format::shape;
using Bytes = std::vector<std::uint8_t>;

template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}

// An emission shape record: kind 1 (box), identity placement, the given edge lengths.
Bytes BoxShape(float x, float y, float z) {
    Bytes out(shape::kRecordSize, 0);
    Put(out, shape::kKind, std::uint32_t{1});
    for (int i = 0; i < 4; ++i) Put(out, shape::kPlacement + 4 * (5 * i), 1.0f);
    Put(out, shape::kParams, x);
    Put(out, shape::kParams + 4, y);
    Put(out, shape::kParams + 8, z);
    return out;
}

Matrix At(float x, float y, float z) {
    Matrix m = EffectIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

}  // namespace

std::vector<SampleEffect> BuildSampleEffects() {
    std::vector<SampleEffect> effects;

    const Bytes fountain = EffectImageBuilder()
                               .Controller(BoxShape(0.5f, 0.1f, 0.5f))
                               .Instance(Bytes(16))
                               .Record(0, {})
                               .Fade(1, 1.0f)
                               .FixedSteps(4, 1.0f / 30.0f)
                               .Build();
    effects.push_back({"fountain", EffectFileWriter().Container(At(0, 0, 0), {}).Emitter(fountain).Build()});

    const Bytes spark =
        EffectImageBuilder().Controller(BoxShape(0.1f, 0.1f, 0.1f)).Record(1, {}).Fade(2, 0.5f).Build();
    effects.push_back({"burst and trail", EffectFileWriter()
                                              .ObjectFlags(0x1)
                                              .Container(At(0, 1, 0), {0.0f, 0.0f, 1.5f, 1})
                                              .Emitter(spark)
                                              .Container(At(0, 2, 0), {0.0f, 0.25f, -1.0f, 1})
                                              .Emitter(fountain)
                                              .Emitter(spark)
                                              .Build()});

    effects.push_back({"empty", EffectFileWriter().Build()});
    return effects;
}

}  // namespace content
