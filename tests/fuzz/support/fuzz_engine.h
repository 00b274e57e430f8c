// The engine the graphics harnesses read into, made once per process: an engine system without a file
// system on an arena of its own, and a small windowed headless device.
#pragma once

namespace zuno {
class CDX9GraphicsDevice;
}

namespace fuzz {

zuno::CDX9GraphicsDevice* EngineDevice();

}  // namespace fuzz
