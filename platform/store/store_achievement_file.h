// The file the local store client keeps the user's unlocked achievements in.
//
// Little-endian: "VHAC", u32 version 1, u32 count, then per achievement a u8 length (1..127) and its
// name, then the CRC-32 of everything before it. Written to a temporary file that is renamed over the
// old one, so a crash leaves the old file or the new one, never a mix.
#pragma once

#include <set>
#include <string>

namespace store {

// Achievement names: 1..127 printable ASCII characters without spaces.
bool IsValidAchievementName(const char* name);

enum class EAchievementFileState { Missing, Damaged, Valid };

class CAchievementFile {
public:
    explicit CAchievementFile(std::string filePath) : path(std::move(filePath)) {}

    // The stored names; an empty set unless the file is valid.
    EAchievementFileState Read(std::set<std::string>* names) const;
    // False when the file cannot be written; the old one is then left as it was.
    bool Write(const std::set<std::string>& names) const;

    const std::string& GetPath() const { return path; }

private:
    std::string path;
};

}  // namespace store
