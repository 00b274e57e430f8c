// The ground-height grid of a stage (engine/scene/height_field_format.h): quantised heights over the XZ
// plane, two triangles per cell, answering the ground height and normal at a point. The object and its
// image (header and samples, unchanged from the file) are one block from the allocator that keeps it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class IInputStream;
class IMemoryAllocator;

// The image header as the file holds it.
struct S_HEIGHT_FIELD_HEADER {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t reserved;
    std::uint32_t imageSize;
    std::uint16_t cellsX;
    std::uint16_t cellsZ;
    float cellSize;
    float minHeight;
    float maxHeight;
};

class CHeightField : public CCountedResource {
public:
    static constexpr std::uint32_t kAllocationTag = 28;

    // Reads one image into a new block of prefixSize + image size bytes (aligned to 16), the image at
    // block + prefixSize; null, with nothing kept, for a short or damaged image or a failed allocation.
    static void* CreateFromStream(IInputStream* stream, IMemoryAllocator* allocator,
                                  std::uint32_t prefixSize);
    // Makes the object in a block that CreateFromStream read with a prefix of sizeof(CHeightField).
    static CHeightField* Initialize(void* block, IMemoryAllocator* allocator);

    void Destroy() override;

    // Recomputes the height range and quantum and the extents from the unchanged header.
    void UpdateDerivedValues();

    // Ground height at the world point (x, z); the input is not checked.
    float GetHeight(float x, float z) const;
    // The same height; writes the unit ground normal to normalOut as (x, y, z, 0).
    float GetHeightAndNormal(float x, float z, float* normalOut) const;

    S_HEIGHT_FIELD_HEADER GetHeader() const;
    float GetHeightRange() const { return heightRange; }
    float GetHeightQuantum() const { return heightQuantum; }
    float GetExtentX() const { return extentX; }
    float GetExtentZ() const { return extentZ; }

private:
    struct SPatch;

    explicit CHeightField(IMemoryAllocator* owner);
    ~CHeightField() override = default;

    const std::uint8_t* Image() const;
    // The height of vertex (x, z), both within the grid.
    float VertexHeight(std::int32_t x, std::int32_t z) const;
    std::uint8_t VertexFlag(std::int32_t x, std::int32_t z) const;
    // Finds the cell and triangle under (x, z) and fetches the vertices around the cell.
    void Locate(float x, float z, SPatch* patch) const;

    float heightRange = 0.0f;
    float heightQuantum = 0.0f;
    float extentX = 0.0f;
    float extentZ = 0.0f;
    float offsetX = 0.0f;
    float offsetZ = 0.0f;
    float offsetY = 0.0f;
    IMemoryAllocator* allocator;
    // Decoded from the header by UpdateDerivedValues, for the queries.
    std::int32_t cellsX = 0;
    std::int32_t cellsZ = 0;
    float cellSize = 0.0f;
    double inverseCellSize = 0.0;
    float baseHeight = 0.0f;
};

// The stage's height-field loader: the default allocator of the engine system stands in for a null one;
// the image is read with a prefix of the object's size and initialised. Null when that fails.
CHeightField* LoadHeightField(IInputStream* stream, IMemoryAllocator* allocator);

}  // namespace zuno

// The loader the terrain reader calls for its embedded height field; null (the terrain skips the height
// field) until the stage registers one.
using HeightFieldLoaderFunction = zuno::CHeightField* (*)(zuno::IInputStream* stream,
                                                          zuno::IMemoryAllocator* allocator);
extern HeightFieldLoaderFunction HeightFieldLoaderHook;
