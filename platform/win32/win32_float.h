// The floating-point mode of a thread. Threads that mix or decode sound flush denormal floats to zero: a
// filter or reverb tail decaying towards silence otherwise lingers among denormals, which cost the processor
// many times what normal values or silence cost, and which nobody can hear.
#pragma once

namespace win32 {

// Turns on flush-to-zero and denormals-are-zero for the calling thread: results below the smallest normal
// float become 0, and such values read as operands count as 0. The thread keeps the mode until it ends;
// other threads are not touched.
void FlushDenormalsOnCurrentThread();

}  // namespace win32
