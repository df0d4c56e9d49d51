// A real transform of n values runs as a complex transform of the n/2 pairs (x[2j], x[2j+1]) plus one
// pass that splits and merges bins k and n/2-k of that transform.
#include "fft/RealFft.h"

#include "fft/ComplexFft.h"
#include "fft/Tables.h"

namespace velk::fft {
namespace {

struct Complex {
    double re;
    double im;
};

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex conj(Complex a) { return {a.re, -a.im}; }
Complex timesI(Complex a) { return {-a.im, a.re}; }

Complex read(const double* pairs, int index) { return {pairs[2 * index], pairs[2 * index + 1]}; }

void write(double* pairs, int index, Complex value)
{
    pairs[2 * index] = value.re;
    pairs[2 * index + 1] = value.im;
}

// exp(-2*pi*i*k/n) for 1 <= k <= n/4.
Complex rotation(const double* twiddles, int k, int n)
{
    // The table for size n holds only k < n/4, so k = n/4, reached when bins k and n/2-k meet,
    // gets exp(-i*pi/2) = -i here.
    if (4 * k == n)
        return {0.0, -1.0};
    return {twiddles[2 * k], twiddles[2 * k + 1]};
}

}  // namespace

void forwardReal(double* values, int log2n)
{
    const detail::Tables& tables = detail::Tables::get();
    const int n = 1 << log2n;
    const int half = n / 2;
    forwardComplex(values, log2n - 1);

    // Pair 0 holds bin 0 of the complex transform, whose real part sums the even values and
    // imaginary part the odd ones; re + im gives DC and re - im gives Nyquist, doubled to match
    // the other bins' scale.
    const double dcRe = values[0], dcIm = values[1];
    values[0] = 2.0 * (dcRe + dcIm);
    values[1] = 2.0 * (dcRe - dcIm);
    // With n = 2 only pair 0 exists.
    if (half < 2)
        return;

    const int* perm = tables.permutation(log2n - 1);
    const double* twiddles = tables.twiddles(log2n);
    // Each step reads bins k and n/2-k before writing either, and no other step touches those
    // positions. For n = 8, k = 1 merges bins 1 and 3, and k = 2 handles bin 2 alone, where the
    // mirror write would hit the same pair and is skipped.
    for (int k = 1; 2 * k <= half; ++k) {
        const Complex zk = read(values, perm[k]);
        const Complex zm = read(values, perm[half - k]);
        const Complex sum = zk + conj(zm);
        const Complex rotatedDiff = timesI(rotation(twiddles, k, n) * (zk - conj(zm)));
        write(values, perm[k], sum - rotatedDiff);
        if (2 * k != half)
            write(values, perm[half - k], conj(sum + rotatedDiff));
    }
}

void inverseReal(double* values, int log2n)
{
    const detail::Tables& tables = detail::Tables::get();
    const int n = 1 << log2n;
    const int half = n / 2;

    // Pair 0 becomes four times the complex DC pair: from (r, i) = (1, 2), forwardReal gives (6,
    // -2), and this gives (6 - 2, 6 + 2) = (4, 8).
    const double dc = values[0], nyquist = values[1];
    values[0] = dc + nyquist;
    values[1] = dc - nyquist;
    if (half >= 2) {
        const int* perm = tables.permutation(log2n - 1);
        const double* twiddles = tables.twiddles(log2n);
        for (int k = 1; 2 * k <= half; ++k) {
            const Complex fk = read(values, perm[k]);
            const Complex fm = read(values, perm[half - k]);
            const Complex sum = fk + conj(fm);
            // The conjugated rotation undoes the forward pass's rotation.
            const Complex rotatedDiff = timesI(conj(rotation(twiddles, k, n)) * (fk - conj(fm)));
            write(values, perm[k], sum + rotatedDiff);
            if (2 * k != half)
                write(values, perm[half - k], conj(sum - rotatedDiff));
        }
    }
    // The merged bins stay at their permuted positions, the order inverseComplex takes, so no
    // reordering pass comes first.
    inverseComplex(values, log2n - 1);
}

}  // namespace velk::fft
