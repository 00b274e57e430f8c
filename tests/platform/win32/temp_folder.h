// A fresh folder under the test's platform home for the file, path, registry and shell tests, with
// helpers that lay out files on the host and name them as the game would.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_path.h"

namespace win32_test {

class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = win32::GetPlatformHome() + "/folder-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~CTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // The Linux path of a file below the folder ('/'-separated relative path).
    std::string Host(const std::string& relative = "") const {
        return relative.empty() ? root : root + "/" + relative;
    }

    // The game's name for it: "C:\...\relative" with backslashes.
    std::string Game(const std::string& relative = "") const {
        std::string path = win32::ToDriveForm(Host(relative));
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return path;
    }

    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path(Host(relative));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(Host(relative));
    }

    std::string Read(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string root;
};

// Runs a test body with the process's current directory elsewhere, and puts it back.
class CCurrentDirectory {
public:
    explicit CCurrentDirectory(const std::string& folder) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CCurrentDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
    CCurrentDirectory(const CCurrentDirectory&) = delete;
    CCurrentDirectory& operator=(const CCurrentDirectory&) = delete;

private:
    std::filesystem::path previous;
};

}  // namespace win32_test
