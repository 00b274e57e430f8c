// How tests steer the decoders' libraries.
#pragma once

namespace media {

// While `missing`, GetMediaLibrary answers null as on a machine without the libraries. Any thread may call
// it.
void SetMediaLibraryMissingForTest(bool missing);

}  // namespace media
