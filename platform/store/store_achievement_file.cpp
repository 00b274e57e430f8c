#include "platform/store/store_achievement_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace store {

namespace {

constexpr char kMagic[4] = {'V', 'H', 'A', 'C'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxNameLength = 127;
// Far beyond any game's achievement list: a larger file is damaged.
constexpr std::size_t kMaxFileSize = 1 << 20;

// Reads little-endian values; a read past the end yields zeros and sets the sticky error flag.
class CByteReader {
public:
    CByteReader(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}

    std::uint8_t ReadU8() {
        if (!Has(1)) return 0;
        return data[at++];
    }

    std::uint32_t ReadU32() {
        if (!Has(4)) return 0;
        const std::uint32_t value = static_cast<std::uint32_t>(data[at]) |
                                    (static_cast<std::uint32_t>(data[at + 1]) << 8) |
                                    (static_cast<std::uint32_t>(data[at + 2]) << 16) |
                                    (static_cast<std::uint32_t>(data[at + 3]) << 24);
        at += 4;
        return value;
    }

    std::string ReadText(std::size_t length) {
        if (!Has(length)) return {};
        std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return text;
    }

    std::size_t Position() const { return at; }
    bool Failed() const { return failed; }

private:
    bool Has(std::size_t length) {
        if (failed || size - at < length) {
            failed = true;
            return false;
        }
        return true;
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool failed = false;
};

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(length)));
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, bool* missing) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    bool ok = true;
    std::uint8_t chunk[4096];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || bytes->size() + static_cast<std::size_t>(got) > kMaxFileSize) {
            ok = got == 0;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

bool IsValidAchievementName(const char* name) {
    if (name == nullptr) return false;
    std::size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        const auto c = static_cast<unsigned char>(name[length]);
        if (length == kMaxNameLength || c <= 0x20 || c >= 0x7F) return false;
    }
    return length > 0;
}

EAchievementFileState CAchievementFile::Read(std::set<std::string>* names) const {
    names->clear();
    std::vector<std::uint8_t> bytes;
    bool missing = false;
    if (!ReadWholeFile(path, &bytes, &missing)) {
        return missing ? EAchievementFileState::Missing : EAchievementFileState::Damaged;
    }
    CByteReader reader(bytes.data(), bytes.size());
    const std::string magic = reader.ReadText(sizeof(kMagic));
    const std::uint32_t version = reader.ReadU32();
    const std::uint32_t count = reader.ReadU32();
    if (reader.Failed() || magic != std::string(kMagic, sizeof(kMagic)) || version != kVersion) {
        return EAchievementFileState::Damaged;
    }
    std::set<std::string> read;
    for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        const std::string name = reader.ReadText(reader.ReadU8());
        if (reader.Failed() || !IsValidAchievementName(name.c_str())) return EAchievementFileState::Damaged;
        read.insert(name);
    }
    const std::size_t covered = reader.Position();
    const std::uint32_t crc = reader.ReadU32();
    if (reader.Failed() || reader.Position() != bytes.size() || crc != Crc32(bytes.data(), covered)) {
        return EAchievementFileState::Damaged;
    }
    *names = std::move(read);
    return EAchievementFileState::Valid;
}

bool CAchievementFile::Write(const std::set<std::string>& names) const {
    std::vector<std::uint8_t> bytes(kMagic, kMagic + sizeof(kMagic));
    AppendU32(bytes, kVersion);
    AppendU32(bytes, static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) {
        if (!IsValidAchievementName(name.c_str())) return false;
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    AppendU32(bytes, Crc32(bytes.data(), bytes.size()));

    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace store
