/*
 * Multiplies a run of complex pairs in place, pair by pair, by a second run.
 */
#include "fft/ComplexMultiply.h"

namespace velk::fft {

void multiplyComplex(double* dest, const double* src, int count)
{
    for (int k = 0; k < count; ++k) {
        // Both parts are read before either is written, so the imaginary product still sees the
        // old real part.
        const double dr = dest[2 * k], di = dest[2 * k + 1];
        const double sr = src[2 * k], si = src[2 * k + 1];
        dest[2 * k] = dr * sr - di * si;
        dest[2 * k + 1] = dr * si + di * sr;
    }
}

}  // namespace velk::fft
