#include "engine/effect/effect_mesh_container.h"

#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

using zuno::CEffectMeshContainer;

class EffectMeshContainerTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CFailingAllocator heap{1 << 20};
};

TEST_F(EffectMeshContainerTest, PartsReferToGeometryThatTheContainerReleases) {
    CEffectMeshContainer* container = CEffectMeshContainer::Create(&heap, 1, 2);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetRefCount(), 1);
    EXPECT_GT(heap.BytesInUseByTag(9), 0);

    const zuno::S_DX9_VERTEX_ELEMENT elements[] = {{0, 0, 2, 0, 0, 0}};
    const std::uint16_t indices[3] = {0, 1, 2};
    const float positions[9] = {};
    zuno::S_EFFECT_MESH_GEOMETRY* geometry = container->AddGeometry();
    ASSERT_NE(geometry, nullptr);
    geometry->declaration = device->CreateVertexDeclaration(elements, 1);
    geometry->vertexStream = device->CreateVertexStream(positions, sizeof(positions), 0);
    geometry->indexStream = device->CreateIndexStream(indices, sizeof(indices), 1, 0, 0);
    geometry->stride = 12;
    ASSERT_NE(geometry->vertexStream, nullptr);
    ASSERT_NE(geometry->indexStream, nullptr);
    geometry->vertexStream->AddRef();  // held by the test as well, to see the container let go
    EXPECT_EQ(container->AddGeometry(), nullptr);

    zuno::S_EFFECT_MESH_PART* part = container->AddPart();
    ASSERT_NE(part, nullptr);
    *part = {geometry, 4, 0, 3, 0, 3};
    ASSERT_NE(container->AddPart(), nullptr);
    EXPECT_EQ(container->AddPart(), nullptr);
    EXPECT_EQ(container->GetPartCount(), 2u);
    EXPECT_EQ(container->GetPart(0)->geometry, container->GetGeometry(0));
    // An index at or beyond what was loaded finds nothing.
    EXPECT_EQ(container->GetPart(2), nullptr);
    EXPECT_EQ(container->GetGeometry(1), nullptr);

    zuno::CDX9VertexStream* stream = geometry->vertexStream;
    const std::int32_t held = stream->GetRefCount();
    container->Release();
    EXPECT_EQ(stream->GetRefCount(), held - 1);
    EXPECT_EQ(heap.BytesInUseByTag(9), 0);
    stream->Release();
}

TEST_F(EffectMeshContainerTest, AnEmptyContainerAndAFailedAllocation) {
    CEffectMeshContainer* empty = CEffectMeshContainer::Create(&heap, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->AddGeometry(), nullptr);
    EXPECT_EQ(empty->AddPart(), nullptr);
    EXPECT_EQ(empty->GetPart(0), nullptr);
    empty->Release();
    heap.FailRequest(1);
    EXPECT_EQ(CEffectMeshContainer::Create(&heap, 4, 4), nullptr);
}

}  // namespace
