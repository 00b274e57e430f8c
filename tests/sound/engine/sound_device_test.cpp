// The process's sound device and the bank files it loads, over heaps the tests own.
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_device.h"
#include "tools/content/sound_bank_file_writer.h"

namespace {

using zuno::CSoundDevice;

// 1 << 20 is 1,048,576 bytes. The safe and the plain heap each get a buffer of this size.
constexpr std::int64_t kHeapBytes = 1 << 20;

// Each test starts with two empty heaps. The device is found through a static GetDevice, so one
// left over from a test would be handed to the next; TearDown therefore drains it and checks both
// the device and the heap it came from.
class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        heapBuffer.resize(kHeapBytes);
        safeHeap.Inner().Setup(heapBuffer.data(), kHeapBytes, 32);
        plainBuffer.resize(kHeapBytes);
        plainHeap.Setup(plainBuffer.data(), kHeapBytes, 32);
    }

    void TearDown() override {
        // Releases until the count reaches zero, so a test that stops early with two references
        // still leaves no device behind. A test that has released its last reference must set
        // device to null first, or this loop would call into a freed object.
        while (device != nullptr && device->Release() > 0) {
        }
        EXPECT_EQ(CSoundDevice::GetDevice(), nullptr);
        // Any bank object or core still allocated from this heap shows up here as bytes in use.
        EXPECT_EQ(safeHeap.BytesInUse(), 0);
    }

    // A device over a core the test keeps, so no sound thread runs.
    CSoundDevice* CreateOverCore() {
        // Passing the test's own core makes OwnsDeviceCore answer false. The core is then not
        // taken from the heap, which is why the device alone accounts for one used block in the
        // tests below.
        const zuno::SoundDeviceDesc desc{&core, 0x180000, 0, 2, 2, nullptr};
        return CSoundDevice::Create(&desc, &safeHeap);
    }

    // Members are destroyed in reverse order, so the buffers declared here outlive the heaps laid
    // over them.
    std::vector<std::uint8_t> heapBuffer;
    std::vector<std::uint8_t> plainBuffer;
    zuno::CSafeMemoryAllocator safeHeap;
    zuno::CMemoryAllocator plainHeap;
    // Must outlive the device that points at it. TearDown drains the device before the members are
    // destroyed, which keeps that order.
    CPavoDeviceCore core;
    CSoundDevice* device = nullptr;
};

TEST_F(SoundDeviceTest, SecondCreateAddsAReferenceToTheSameDevice) {
    device = CreateOverCore();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetRefCount(), 1);
    EXPECT_EQ(device->GetDeviceCore(), &core);
    EXPECT_FALSE(device->OwnsDeviceCore());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(device) % 16, 0u);
    EXPECT_EQ(device->GetStreamDefaults().workBufferSize, 0x80000u);
    EXPECT_EQ(device->GetInMemoryDefaults().voiceCount, 4u);
    // The test's core was never started: its commit answers that there is no device.
    EXPECT_EQ(device->Update(0), -1);

    // The second call allocates no new device: it returns the same pointer and raises the count to
    // 2, so two releases are needed, answering 1 and then 0.
    EXPECT_EQ(CreateOverCore(), device);
    EXPECT_EQ(device->GetRefCount(), 2);
    EXPECT_EQ(CSoundDevice::GetDevice(), device);

    EXPECT_EQ(device->Release(), 1);
    EXPECT_EQ(CSoundDevice::GetDevice(), device);
    EXPECT_EQ(device->Release(), 0);
    // The object is gone after the release that answered 0. Clearing the pointer keeps TearDown
    // from releasing it again.
    device = nullptr;
    EXPECT_EQ(CSoundDevice::GetDevice(), nullptr);
}

TEST_F(SoundDeviceTest, AnAllocatorThatIsNotThreadSafeGivesNoDevice) {
    const zuno::SoundDeviceDesc desc{&core, 0x180000, 0, 2, 2, nullptr};
    // The description is the one that succeeds over the safe heap, so the allocator alone causes
    // the refusal. The heap must also end with nothing taken from it.
    EXPECT_EQ(CSoundDevice::Create(&desc, &plainHeap), nullptr);
    EXPECT_EQ(plainHeap.BytesInUse(), 0);
    EXPECT_EQ(CSoundDevice::GetDevice(), nullptr);
}

TEST_F(SoundDeviceTest, OwnedCoreLivesAfterTheDeviceAndFailedStartFreesAll) {
    // This device makes its own core, so COM has to be ready before Create. CoUninitialize
    // balances the call at the end, after the device is gone.
    win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
    // The switch belongs to no object, so it is put back at the end of the test, or later tests
    // would run with it on.
    xaudio2::SetManualPasses(true);
    const zuno::SoundDeviceDesc good{nullptr, 0, 0, 2, 0, nullptr};
    device = CSoundDevice::Create(&good, &safeHeap);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->OwnsDeviceCore());
    // The core sits at a higher address than the device that owns it.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(device->GetDeviceCore()),
              reinterpret_cast<std::uintptr_t>(device));
    EXPECT_EQ(device->Update(0), 0);
    EXPECT_EQ(device->Release(), 0);
    device = nullptr;
    // Both device and core came from this heap, so zero bytes shows that one release gave back the
    // two of them.
    EXPECT_EQ(safeHeap.BytesInUse(), 0);

    // Four output channels are refused by the core.
    const zuno::SoundDeviceDesc bad{nullptr, 0, 0, 4, 0, nullptr};
    // Only the channel count differs from the good description, 4 in place of 2. The failure comes
    // from the core, so whatever was allocated before it must be given back.
    EXPECT_EQ(CSoundDevice::Create(&bad, &safeHeap), nullptr);
    EXPECT_EQ(safeHeap.BytesInUse(), 0);
    xaudio2::SetManualPasses(false);
    win32::CoUninitialize();
}

// The bytes as a stream that knows its length.
struct SFileStream {
    // The stream is pointed at the member, not at the parameter, which is empty after the move. A
    // copy of this struct would still read the bytes of the one it was copied from.
    explicit SFileStream(std::vector<std::uint8_t> file) : bytes(std::move(file)) {
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    std::vector<std::uint8_t> bytes;
    zuno::CByteArrayInputStream stream;
};

TEST_F(SoundDeviceTest, BankFilesKeepTheirPayloadBehindTheObject) {
    device = CreateOverCore();
    ASSERT_NE(device, nullptr);
    const std::vector<std::uint8_t> payload{1, 2, 3, 4, 5, 6, 7};

    SFileStream headerFile(content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payload));
    // With a null allocator the object comes from the device's own heap.
    zuno::CSoundBankHeaderData* header = device->CreateBankHeader(&headerFile.stream, nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetRefCount(), 1);
    ASSERT_EQ(header->GetPayloadSize(), payload.size());
    EXPECT_EQ(std::vector<std::uint8_t>(header->GetPayload(), header->GetPayload() + payload.size()),
              payload);

    SFileStream dataFile(content::WriteSoundBankFile(zuno::kSoundBankDataTag, payload));
    zuno::CSoundBankData* data = device->CreateBankData(&dataFile.stream, &safeHeap);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data->GetPayload()) % 16, 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(data->GetPayload(), data->GetPayload() + payload.size()), payload);
    // The block must reach from the object to its payload and then hold the 7 bytes rounded up to
    // a multiple of four, which is 8.
    EXPECT_GE(safeHeap.BlockSize(data),
              static_cast<std::int32_t>(data->GetPayload() - reinterpret_cast<std::uint8_t*>(data)) + 8);

    EXPECT_EQ(header->Release(), 0);
    EXPECT_EQ(data->Release(), 0);
}

TEST_F(SoundDeviceTest, BankEdgeSizes) {
    device = CreateOverCore();
    ASSERT_NE(device, nullptr);

    // A header file of the head alone has an empty payload.
    SFileStream empty(content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, {}));
    zuno::CSoundBankHeaderData* header = device->CreateBankHeader(&empty.stream, nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetPayloadSize(), 0u);
    header->Release();

    // A total of 13 reads one byte into four bytes of room.
    const std::vector<std::uint8_t> one{0xAB};
    SFileStream single(content::WriteSoundBankFile(zuno::kSoundBankDataTag, one));
    zuno::CSoundBankData* data = device->CreateBankData(&single.stream, nullptr);
    ASSERT_NE(data, nullptr);
    // The size is the file's own count of 1, not the four bytes of room made for it.
    EXPECT_EQ(data->GetPayloadSize(), 1u);
    EXPECT_EQ(data->GetPayload()[0], 0xAB);
    EXPECT_GE(safeHeap.BlockSize(data),
              static_cast<std::int32_t>(data->GetPayload() - reinterpret_cast<std::uint8_t*>(data)) + 4);
    data->Release();
}

TEST_F(SoundDeviceTest, BadBankFilesLoadNothing) {
    device = CreateOverCore();
    ASSERT_NE(device, nullptr);
    const std::vector<std::uint8_t> payload(40, 7);
    // The head takes 12 bytes and the payload 40, so the good file is 52 bytes long. Each case
    // below spoils one thing about it.
    const std::vector<std::uint8_t> good = content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payload);

    struct SCase {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    std::vector<SCase> cases;
    // One byte less than the 12-byte head.
    cases.push_back({"short head", {good.begin(), good.begin() + 11}});
    cases.push_back({"data tag", content::WriteSoundBankFile(zuno::kSoundBankDataTag, payload)});
    std::vector<std::uint8_t> version = good;
    version[7] = '1';
    cases.push_back({"version", version});
    // The head still gives a total of 52, but only 51 bytes are there.
    cases.push_back({"short payload", {good.begin(), good.end() - 1}});
    std::vector<std::uint8_t> tiny = good;
    // Byte 8 is the low byte of the total, so 52 becomes 11, one less than the head itself.
    tiny[8] = 11;
    cases.push_back({"total below the head", tiny});
    std::vector<std::uint8_t> huge = good;
    // Byte 11 is the high byte of the total, which now lies far past the 52 bytes the stream has.
    huge[11] = 0xFF;
    cases.push_back({"total past the stream", huge});

    for (const SCase& c : cases) {
        SFileStream file(c.file);
        EXPECT_EQ(device->CreateBankHeader(&file.stream, nullptr), nullptr) << c.what;
        // The one used block is the device; a second would be a bank object left by the refused
        // load.
        EXPECT_EQ(safeHeap.CountUsedBlocks(), 1) << c.what;
    }

    // A stream that cannot tell its length: the short read fails after the allocation and frees it.
    struct SUnknownLength : zuno::IInputStream {
        // Answers 1 for a byte delivered and 0 at the end. No length is offered, so the loader
        // cannot compare the total with the stream beforehand.
        std::int32_t ReadByte(std::uint8_t* out) override {
            if (position >= bytes.size()) return 0;
            *out = bytes[position++];
            return 1;
        }
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    } unknown;
    unknown.bytes = content::WriteSoundBankFile(zuno::kSoundBankDataTag, payload);
    // The head promises 40 payload bytes and 37 remain, so the read runs dry part way through the
    // payload.
    unknown.bytes.resize(unknown.bytes.size() - 3);
    EXPECT_EQ(device->CreateBankData(&unknown, nullptr), nullptr);
    EXPECT_EQ(safeHeap.CountUsedBlocks(), 1);
}

}  // namespace
