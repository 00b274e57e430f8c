// What the stream reader harnesses share: the input as a memory image, opened through the reader slot
// (which picks the reader by its first bytes), seeked and read block by block into a voice that reads
// every byte it is given, then offered whole.
#pragma once

#include "tests/fuzz/support/fuzz_harness.h"

namespace pavo_fuzz {

void ReadStream(::fuzz::Input input);

}  // namespace pavo_fuzz
