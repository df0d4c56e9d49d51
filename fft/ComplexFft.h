// The complex transform, in place on n = 2^log2n pairs (re, im) of doubles, 0 <= log2n <= 15.
//
// Neither call allocates or locks once the tables exist (see prepareTables in fft/Fft.h). The caller
// guarantees that all 2n values are writable.
#pragma once

namespace velk::fft {

// X[k] = sum over j of x[j] * exp(-2*pi*i*j*k/n), unnormalised. Bin k is left at pair
// permutation(log2n)[k] (fft/Permutation.h), not in natural order.
void forwardComplex(double* pairs, int log2n);

// The inverse: takes the bins in the order forwardComplex leaves them and gives the signal in natural
// order, unnormalised, so inverseComplex after forwardComplex gives n times the input.
void inverseComplex(double* pairs, int log2n);

}  // namespace velk::fft
