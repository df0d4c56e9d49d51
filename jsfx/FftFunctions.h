#pragma once

// The scripts' transform functions: fft, ifft, fft_real, ifft_real, fft_permute, fft_ipermute, convolve_c,
// mdct and imdct. Each works in place on a run of the script's memory and returns its first argument.
//
// Arguments: every index and size is the value + 0.0001 truncated toward zero (saturated to 32 bits; a
// NaN is never valid). A transform size s gives N, the largest power of two not above s, capped at 32,768
// (4,096 for mdct and imdct). The run a call touches must lie inside one 65,536-value block of the memory
// and inside the memory's size; a call whose arguments give no such run does nothing. Nothing allocates
// after a size's first use, except that the first use of an MDCT size builds its tables under the EEL2 host
// mutex.

namespace eel {
class Memory;
}

namespace jsfx {

// Builds the tables every transform shares. False when memory ran out; the functions then try again when
// they are called and do nothing while it still fails. Called once, by registerApi.
bool prepareFftTables();

// Registers convolve_c, fft, ifft, fft_real, ifft_real, fft_permute, fft_ipermute, mdct and imdct with the
// function table every VM shares, with the VM's memory as their context. Called once, by registerApi.
void registerFftFunctions();

// ---- what each function does, on the memory of the calling VM ----------------------------------------

enum class FftDirection { Forward, Inverse };

// fft / ifft: N >= 16 complex pairs (2N values) from start, bins left in the permuted order.
void runComplexFft(eel::Memory& memory, double start, double size, FftDirection direction);

// fft_real / ifft_real: N >= 16 real values from start, the spectrum in the packed layout (pair 0 holds DC
// and Nyquist, bins 1 .. N/2-1 in the order fft_permute of N/2 puts into natural order). The forward
// transform gives twice the plain sums, so ifft_real after fft_real gives 2N times the input.
void runRealFft(eel::Memory& memory, double start, double size, FftDirection direction);

// fft_permute (Forward: the transform's order into natural order) and fft_ipermute (Inverse): N >= 8 pairs.
void permuteFftData(eel::Memory& memory, double start, double size, FftDirection direction);

// convolve_c: dest[k] = dest[k] * src[k] for n complex pairs, 1 <= n <= 32,768. The multiply runs over n
// rounded down to an even count, so an odd n leaves the last pair unchanged and n = 1 changes nothing:
// existing effects were tuned against that, and a saved project must sound the same.
void convolveComplex(eel::Memory& memory, double dest, double src, double size);

// mdct (Forward): N values from start give N/2 coefficients over the first N/2; imdct (Inverse): N/2
// coefficients give N values. 32 <= N <= 4096; the run checked is 2N values from start.
void runMdct(eel::Memory& memory, double start, double size, FftDirection direction);

} // namespace jsfx
