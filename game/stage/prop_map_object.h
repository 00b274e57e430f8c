#pragma once

#include <cstdint>
#include <new>

#include "app/game_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"

// The prop kind that most type ids make: an object that never moves by itself, whose cell rectangle and
// height range are computed once when it is made.
class CPropMapObject : public CMapObject {
public:
    explicit CPropMapObject(std::uint16_t flags) : CMapObject(flags) {}

    // The prop kind's initialiser, used by most kinds: 1, or 0 when Init fails or the stage model, stage manager
    // or placement is missing.
    int InitProp(const MapObjectCreateContext& context);

    void GetCellBounds(std::int32_t out[4]) const override;
    void GetHeightRange(float* min, float* max) const override;
    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    void Update(const CStageModelBlock* model, float seconds) override;
    // Slot 35: steps the object's motion record.
    virtual void UpdateMotion(const CStageModelBlock* model, float seconds);

    const std::uint8_t* placement = nullptr;
    std::int32_t cellBounds[4] = {};
    float heightRange[2] = {};
};

// The common creator pattern: allocate the kind's size (tag 43), construct with the kind's flags, run its
// initialiser; on failure destroy and free and give null.
template <class T>
CMapObject* CreateMapObject(const MapObjectCreateContext& context, std::int32_t size, std::uint16_t flags) {
    T* object = NewGameObjectOfSize<T>(context.allocator, size, flags);
    if (object == nullptr) return nullptr;
    if (object->InitProp(context) == 0) {
        DeleteGameObject(object, context.allocator);
        return nullptr;
    }
    return object;
}

// A kind's own words after the base record, kept as they were loaded until the kind reads them itself.
std::uint8_t* SaveKindWords(std::uint8_t* out, const std::uint8_t* words, std::uint32_t bytes);
// Null when the record's words run past end.
const std::uint8_t* LoadKindWords(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* words,
                                  std::uint32_t bytes);

// A kind whose own save words follow the base record.
template <std::uint32_t Bytes>
class TPropMapObjectWords : public CPropMapObject {
public:
    explicit TPropMapObjectWords(std::uint16_t flags) : CPropMapObject(flags) {}

    std::uint32_t GetSaveSize() const override { return CPropMapObject::GetSaveSize() + Bytes; }
    std::uint8_t* SaveState(std::uint8_t* out) const override {
        return SaveKindWords(CPropMapObject::SaveState(out), kindWords, Bytes);
    }
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override {
        return LoadKindWords(CPropMapObject::LoadState(in, end), end, kindWords, Bytes);
    }

    std::uint8_t kindWords[Bytes] = {};
};
