#pragma once

namespace velk::fft {

// dest[k] = dest[k] * src[k] for the first `count` pairs (re, im): re = dr*sr - di*si, im = dr*si + di*sr.
// Every one of the count pairs is multiplied, odd counts included. The caller guarantees 2*count
// readable values at src and writable values at dest; dest and src may be the same run. No allocation.
void multiplyComplex(double* dest, const double* src, int count);

}  // namespace velk::fft
