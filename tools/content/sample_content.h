// The small content tree this project makes for the game to boot and play with.
#pragma once

#include <string>

namespace content {

// Writes the tree under root (made when missing): for now the four archives under "LINKDATA_DX9/".
// False when a file cannot be written.
bool WriteSampleContent(const std::string& root);

}  // namespace content
