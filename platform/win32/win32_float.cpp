/*
 * Sets both flush modes in the calling thread's SSE control register, MXCSR.
 */
#include "platform/win32/win32_float.h"

#include <pmmintrin.h>
#include <xmmintrin.h>

namespace win32 {

void FlushDenormalsOnCurrentThread() {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

}  // namespace win32
