/*
 * Checks that an effect mesh file, built in memory by the content writer, turns into a container
 * whose geometries own device streams and a declaration and whose parts point at those geometries.
 * Most tests go through the fixture's Load, which wraps the bytes in an input stream and hands
 * over the device and a heap that can be told to fail. The bad input cases spoil one detail of a
 * sound two-geometry file and expect a null result, a telling reason and nothing left behind. The
 * remaining tests fill a container by hand to pin down its capacity limits and who releases what.
 */
#include "engine/effect/effect_mesh_container.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "platform/d3d9/d3d9.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/effect_mesh_writer.h"
#include "tools/content/sample_effect_mesh.h"

namespace {

using zuno::CEffectMeshContainer;

class EffectMeshContainerTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    // The input stream is a local that ends with this call, so whatever the tests examine
    // afterwards has to stand without it. The caller owns the returned container and ends it with
    // Release.
    CEffectMeshContainer* Load(const std::vector<std::uint8_t>& file,
                               zuno::S_EFFECT_MESH_LOAD_FAILURE* failure, zuno::IMemoryAllocator* allocator) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return CEffectMeshContainer::CreateEffectMeshContainer(device, &stream, allocator, failure);
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    // Googletest builds a new fixture for each test, so the byte and request counts of one test do
    // not leak into the next.
    CFailingAllocator heap{1 << 20};
};

// Bytes of a locked stream.
template <class TStream>
std::vector<std::uint8_t> Contents(TStream* stream, std::uint32_t size) {
    // Stays null if the lock yields nothing. The result is then empty, which callers must assert
    // against before comparing, since comparing zero bytes would succeed.
    void* data = nullptr;
    stream->Lock(&data, 0);
    if (data == nullptr) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The copy is taken before Unlock because the locked pointer may not be used afterwards. The
    // size is in bytes and must not exceed what the stream holds.
    std::vector<std::uint8_t> out(bytes, bytes + size);
    stream->GetBuffer()->Unlock();
    return out;
}

TEST_F(EffectMeshContainerTest, TheSampleMeshLoadsItsGeometriesAndParts) {
    const std::vector<std::uint8_t> file = content::BuildSampleEffectMesh();
    zuno::S_EFFECT_MESH_LOAD_FAILURE failure{};
    CEffectMeshContainer* container = Load(file, &failure, &heap);
    ASSERT_NE(container, nullptr) << failure.reason << " at " << failure.offset;
    EXPECT_EQ(container->GetRefCount(), 1);
    ASSERT_EQ(container->GetGeometryCount(), 2u);
    ASSERT_EQ(container->GetPartCount(), 2u);

    const zuno::S_EFFECT_MESH_PART* cube = container->GetPart(content::sample_effect_mesh::kCubePart);
    // A part refers to its geometry by pointer into the same container, not by the index stored in
    // the file.
    EXPECT_EQ(cube->geometry, container->GetGeometry(0));
    EXPECT_EQ(cube->primitiveType, 3u);
    EXPECT_EQ(cube->vertexCount, 8u);
    EXPECT_EQ(cube->indexCount, content::sample_effect_mesh::kCubeIndices);
    const zuno::S_EFFECT_MESH_PART* quad = container->GetPart(content::sample_effect_mesh::kQuadPart);
    EXPECT_EQ(quad->geometry, container->GetGeometry(1));
    EXPECT_EQ(quad->indexCount, content::sample_effect_mesh::kQuadIndices);

    // The streams hold the file's bytes; the declaration puts the instance record before the mesh's own.
    const zuno::S_EFFECT_MESH_GEOMETRY* geometry = container->GetGeometry(0);
    EXPECT_EQ(geometry->stride, content::sample_effect_mesh::kVertexSize);
    EXPECT_EQ(geometry->vertexOffset, 0u);
    EXPECT_EQ(geometry->indexBase, 0u);
    ASSERT_EQ(geometry->vertexStream->GetSize(), 8u * content::sample_effect_mesh::kVertexSize);
    const std::vector<std::uint8_t> vertices =
        Contents(geometry->vertexStream, geometry->vertexStream->GetSize());
    ASSERT_FALSE(vertices.empty());
    // The cube's vertices follow the head, the element count, two elements and two information blocks.
    EXPECT_EQ(0, std::memcmp(vertices.data(), file.data() + 16 + 4 + 16 + 16, vertices.size()));
    EXPECT_EQ(geometry->indexStream->GetIndexCount(), content::sample_effect_mesh::kCubeIndices);
    EXPECT_EQ(geometry->indexStream->GetIndexSize(), 2u);
    const std::vector<std::uint8_t> indices =
        Contents(geometry->indexStream, 2 * content::sample_effect_mesh::kCubeIndices);
    ASSERT_FALSE(indices.empty());
    // The indices follow the last vertex without a gap, so they start at 52 plus the size of the
    // vertex data just compared.
    EXPECT_EQ(0,
              std::memcmp(indices.data(), file.data() + 16 + 4 + 16 + 16 + vertices.size(), indices.size()));
    zuno::S_DX9_VERTEX_ELEMENT elements[zuno::CDX9VertexDeclaration::kMaxElements];
    // Seven elements are five for the instance record, at 0 to 4 on stream 1, and then the mesh's
    // own two, at 5 and 6 on stream 0.
    ASSERT_EQ(geometry->declaration->GetElements(elements), 7);
    EXPECT_EQ(elements[0].stream, 1u);
    EXPECT_EQ(elements[3].usage, d3d9::D3DDECLUSAGE_COLOR);
    EXPECT_EQ(elements[4].offset, 56u);
    EXPECT_EQ(elements[5].stream, 0u);
    EXPECT_EQ(elements[6].offset, 12u);

    // The reference count was 1, so this ends the container, and the geometry and part pointers
    // taken above end with it. The heap must then be back at zero.
    container->Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// Also shows that both the failure record and the allocator may be null.
TEST_F(EffectMeshContainerTest, AFileWithoutGeometriesOrPartsIsAnEmptyContainer) {
    CEffectMeshContainer* container = Load(content::EffectMeshWriter().Build(), nullptr, nullptr);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetGeometryCount(), 0u);
    EXPECT_EQ(container->GetPartCount(), 0u);
    EXPECT_EQ(container->GetPart(0), nullptr);
    container->Release();
}

// Two geometries (a triangle of three vertices and a quad of four) and a part on each; a case breaks one
// thing, so that most failures come after a geometry was complete.
struct BadMeshCase {
    // Becomes part of the test's name once other characters are turned into underscores, so two
    // cases must still differ after that.
    const char* name;
    // Runs on the pieces before the file is built, so a changed count or offset is written out as
    // given.
    std::function<void(content::EffectMeshGeometry& first, content::EffectMeshGeometry& second,
                       content::EffectMeshPart& part, content::EffectMeshWriter& writer)>
        spoil;
    // Only a part of the expected message, searched for within the reported reason.
    const char* reason;
    std::size_t cut = 0;  // bytes taken off the file's end
};

// The second geometry is usually the one spoiled, so the first one's resources have to be given
// back. For the offset case, a position is three floats, 12 bytes, and fills the whole vertex;
// moved to offset 4 it would end at 16. Geometry index 2 is the first invalid one, as two
// geometries have indices 0 and 1.
const BadMeshCase kBadMeshes[] = {
    {"version 1", [](auto&, auto&, auto&, auto& w) { w.Version(1); }, "version 0"},
    {"12 elements", [](auto&, auto& g, auto&, auto&) { g.elements.resize(12); }, "more than 11"},
    {"an unknown element type", [](auto&, auto& g, auto&, auto&) { g.elements[0].type = 4; }, "element type"},
    {"an element past the vertex size", [](auto&, auto& g, auto&, auto&) { g.elements[0].offset = 4; },
     "beyond the vertex size"},
    {"index format 3", [](auto&, auto& g, auto&, auto&) { g.indexFormat = 3; }, "index format"},
    {"index format 0", [](auto&, auto& g, auto&, auto&) { g.indexFormat = 0; }, "index format"},
    // The file ends one byte into the second geometry's last vertex.
    {"vertex data shorter than count x size", [](auto&, auto&, auto&, auto&) {}, "vertex data", 12 + 32 + 1},
    {"index data shorter than its count", [](auto&, auto& g, auto&, auto&) { g.indexCount = 600; },
     "index data"},
    {"a size product beyond 32 bits",
     [](auto&, auto& g, auto&, auto&) {
         // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits. A wrapped product would look
         // like an empty vertex block that fits any file.
         g.vertexCount = 0x10000;
         g.vertexSize = 0x10000;
     },
     "vertex data"},
    {"a part's geometry index equal to the count", [](auto&, auto&, auto& p, auto&) { p.geometry = 2; },
     "geometry index"},
    {"primitive type 6", [](auto&, auto&, auto& p, auto&) { p.primitiveType = 6; }, "primitive type"},
    {"vertices past the geometry's",
     [](auto&, auto&, auto& p, auto&) {
         // Vertices 1 to 4 are asked for, but the quad has only 0 to 3. The count alone would fit;
         // the sum of start and count does not.
         p.lowestVertex = 1;
         p.vertexCount = 4;
     },
     "vertices beyond"},
    {"indices past the geometry's",
     [](auto&, auto&, auto& p, auto&) {
         // The quad has six indices, 0 to 5, so starting at 6 leaves no room for even one.
         p.firstIndex = 6;
         p.indexCount = 1;
     },
     "indices beyond"},
    {"a part cut short", [](auto&, auto&, auto&, auto&) {}, "cut short", 3},
};

class EffectMeshBadInputTest : public EffectMeshContainerTest,
                               public ::testing::WithParamInterface<BadMeshCase> {};

TEST_P(EffectMeshBadInputTest, FailsLeavingNothingAllocatedAndNoDeviceResource) {
    content::EffectMeshGeometry first = content::PositionMeshGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    content::EffectMeshGeometry second =
        content::PositionMeshGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3});
    // Built from the second geometry before it is spoiled, so the part keeps the sound counts and
    // a case changes just one thing.
    content::EffectMeshPart part = content::WholeMeshPart(1, second);
    content::EffectMeshWriter writer;
    GetParam().spoil(first, second, part, writer);
    std::vector<std::uint8_t> file =
        writer.Geometry(first).Geometry(second).Part(content::WholeMeshPart(0, first)).Part(part).Build();
    // Shortens the finished bytes from the end, where the parts lie, without the writer adjusting
    // any count.
    file.resize(file.size() - GetParam().cut);

    // Taken once the device exists, so objects that belong to the device itself do not count as
    // left over.
    const std::size_t liveBefore = d3d9::GetLiveObjects().size();
    zuno::S_EFFECT_MESH_LOAD_FAILURE failure{};
    EXPECT_EQ(Load(file, &failure, &heap), nullptr);
    // Has to stop the test, because building a std::string from a null pointer is undefined.
    ASSERT_NE(failure.reason, nullptr);
    EXPECT_NE(std::string(failure.reason).find(GetParam().reason), std::string::npos) << failure.reason;
    EXPECT_EQ(heap.BytesInUse(), 0);
    EXPECT_EQ(d3d9::GetLiveObjects().size(), liveBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, EffectMeshBadInputTest, ::testing::ValuesIn(kBadMeshes),
                         [](const ::testing::TestParamInfo<BadMeshCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(EffectMeshContainerTest, CountsTheFileCannotHoldAllocateNothing) {
    std::vector<std::uint8_t> file = content::EffectMeshWriter().Build();
    // Raises the last four bytes of the 16-byte head to their maximum, so the head claims records
    // although none follow.
    file[12] = file[13] = file[14] = file[15] = 0xFF;
    zuno::S_EFFECT_MESH_LOAD_FAILURE failure{};
    heap.FailRequest(0);
    EXPECT_EQ(Load(file, &failure, &heap), nullptr);
    EXPECT_STREQ(failure.reason, "more records than the file holds");
    // No request at all shows that the counts are held against the file's size before memory is
    // asked for.
    EXPECT_EQ(heap.Requests(), 0);
}

TEST_F(EffectMeshContainerTest, NoStreamOrNoMemoryLoadsNothing) {
    EXPECT_EQ(CEffectMeshContainer::CreateEffectMeshContainer(device, nullptr, &heap), nullptr);
    // Here the load fails for want of memory part of the way, and what it had already obtained
    // must be returned.
    heap.FailRequest(1);
    EXPECT_EQ(Load(content::BuildSampleEffectMesh(), nullptr, &heap), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(EffectMeshContainerTest, PartsReferToGeometryThatTheContainerReleases) {
    // Room for one geometry and two parts, which is why the second AddGeometry and the third
    // AddPart below return null.
    CEffectMeshContainer* container = CEffectMeshContainer::Create(&heap, 1, 2);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetRefCount(), 1);
    EXPECT_GT(heap.BytesInUseByTag(9), 0);

    const zuno::S_DX9_VERTEX_ELEMENT elements[] = {{0, 0, 2, 0, 0, 0}};
    const std::uint16_t indices[3] = {0, 1, 2};
    const float positions[9] = {};
    zuno::S_EFFECT_MESH_GEOMETRY* geometry = container->AddGeometry();
    ASSERT_NE(geometry, nullptr);
    // The streams are stored without an extra AddRef, so the reference from their creation passes
    // to the container, which drops it when it is released.
    geometry->declaration = device->CreateVertexDeclaration(elements, 1);
    geometry->vertexStream = device->CreateVertexStream(positions, sizeof(positions), 0);
    geometry->indexStream = device->CreateIndexStream(indices, sizeof(indices), 1, 0, 0);
    // Three floats of 4 bytes each, so the nine floats above make three vertices.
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
    // The refused third part must not raise the count.
    EXPECT_EQ(container->GetPartCount(), 2u);
    EXPECT_EQ(container->GetPart(0)->geometry, container->GetGeometry(0));
    // An index at or beyond what was loaded finds nothing.
    EXPECT_EQ(container->GetPart(2), nullptr);
    EXPECT_EQ(container->GetGeometry(1), nullptr);

    // Copied out because the geometry record goes away with the container and may not be read
    // after Release.
    zuno::CDX9VertexStream* stream = geometry->vertexStream;
    const std::int32_t held = stream->GetRefCount();
    container->Release();
    // Exactly one reference is dropped, even though two parts were added: parts hold no reference
    // of their own. The test's reference keeps the stream alive for this check.
    EXPECT_EQ(stream->GetRefCount(), held - 1);
    EXPECT_EQ(heap.BytesInUseByTag(9), 0);
    stream->Release();
}

TEST_F(EffectMeshContainerTest, AnEmptyContainerAndAFailedAllocation) {
    // Zero capacity is valid and gives a real container, which still has to be released; it just
    // refuses every addition.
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
