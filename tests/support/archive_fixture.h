// A working folder of the test's own (the current folder while the test runs), a running engine system
// with a hard-disk-only file system (64 files, one mount entry), the game's master heap and pools, and the
// services through which the lower floors call upwards, registered as the run registers them.
// Tests write their archives into the folder and start the file read manager over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"

class CArchiveFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kArenaSize = 16 << 20;

    // `folderPrefix` keeps the working folders of different suites apart.
    explicit CArchiveFixture(std::string folderPrefix) : prefix(std::move(folderPrefix)) {}

    // Reserved once per suite (reserving it costs more than most tests) and hardly touched: the pools'
    // buffers become resident only where files are loaded.
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    // Stops the file read manager, clears its quit hook and the file fault hooks, then frees what SetUp
    // made; suites release their own tables first.
    void TearDown() override;

    std::filesystem::path folder;
    zuno::CDX9System* system = nullptr;

private:
    std::string prefix;
    std::filesystem::path previousFolder;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    static std::unique_ptr<std::uint8_t[]> master;
};
