// The real transform, in place on n = 2^log2n doubles, 1 <= log2n <= 15.
//
// Packed layout of the spectrum (n/2 pairs): pair 0 holds (DC, Nyquist), both real; bin k of
// 1 .. n/2-1 is the pair (re, im) at permutation(log2n - 1)[k], the order forwardComplex of n/2 points
// uses, so permute(values, log2n - 1) puts bin k at pair k.
//
// Scale: forwardReal gives twice the plain transform, F[k] = 2 * sum over j of x[j]*exp(-2*pi*i*j*k/n);
// inverseReal gives x[j] = F[0] + F[n/2]*(-1)^j + 2 * Re sum over k = 1 .. n/2-1 of F[k]*exp(2*pi*i*j*k/n).
// inverseReal after forwardReal therefore gives 2n times the input.
//
// Neither call allocates or locks once the tables exist. The caller guarantees that all n values are
// writable.
#pragma once

namespace velk::fft {

void forwardReal(double* values, int log2n);
void inverseReal(double* values, int log2n);

}  // namespace velk::fft
