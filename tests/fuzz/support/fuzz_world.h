// What the game's readers run in, made once per process for the harnesses: an engine system whose file
// system mounts a working folder of the process's own (the current folder), the master heap and the
// game pools; and archives written into that folder for each run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/archive_writer.h"

namespace fuzz {

// Makes the world on the first call; later calls do nothing.
void EnterGameWorld();

// Writes the four archives with these entries (every other id empty) and starts the file read manager
// over them; false when that fails. StopArchives stops it.
bool StartArchives(const content::ArchiveContent& archives);
void StopArchives();

// Harnesses that replace one file of a content set: the input's first byte picks the file (modulo the
// ids) and the rest of the input is its bytes, stored plain. Answers the id replaced; an empty input
// replaces nothing and answers 0.
std::uint32_t ReplaceSelectedFile(Input input, std::span<const std::uint32_t> ids,
                                  content::ArchiveContent* archives);
// One seed per id: its selector byte and the file's bytes as the content set holds them.
std::vector<Bytes> SelectedFileSeeds(const content::ArchiveContent& archives,
                                     std::span<const std::uint32_t> ids);

}  // namespace fuzz
