// The fast transform folds the N values into N/2 (the MDCT is a DCT-IV of the folded values), and runs
// the DCT-IV as an N/4-point complex transform between two rotations.
#include "fft/Mdct.h"

#include "fft/ComplexFft.h"
#include "fft/Fft.h"
#include "fft/Permutation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace velk::fft {
namespace {

constexpr int kMaxMdctSize = 1 << kMaxMdctLog2Size;

struct Complex {
    double re;
    double im;
};

Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

Complex at(const double* pairs, int index) { return {pairs[2 * index], pairs[2 * index + 1]}; }

// y[i] of the N values, plain or windowed with the sine window over all N.
struct PlainValues {
    const double* values;
    double operator()(int i) const { return values[i]; }
};

struct WindowedValues {
    const double* values;
    const double* window;
    int size;
    double operator()(int i) const
    {
        return values[i] * (i < size / 2 ? window[i] : window[size - 1 - i]);
    }
};

// Where the N outputs go: plainly, or windowed.
struct PlainOutput {
    double* out;
    void operator()(int i, double value) const { out[i] = value; }
};

struct WindowedOutput {
    double* out;
    const double* window;
    int size;
    void operator()(int i, double value) const
    {
        out[i] = value * (i < size / 2 ? window[i] : window[size - 1 - i]);
    }
};

// N = 32: the sums themselves. The argument (2*pi/N)(i + 1/2 + N/4)(k + 1/2) is pi*m/(2N) with
// m = (2i + 1 + N/2)(2k + 1), taken modulo 4N.
template <typename Values>
void directForward(const MdctContext& context, Values y, double* out)
{
    const int n = context.size();
    const double* cosines = context.cosines();
    for (int k = 0; k < n / 2; ++k) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += y(i) * cosines[((2 * i + 1 + n / 2) * (2 * k + 1)) % (4 * n)];
        out[k] = sum;
    }
}

template <typename Output>
void directInverse(const MdctContext& context, const double* in, Output out)
{
    const int n = context.size();
    const double* cosines = context.cosines();
    const double factor = double(context.scale());
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < n / 2; ++k)
            sum += in[k] * cosines[((2 * i + 1 + n / 2) * (2 * k + 1)) % (4 * n)];
        out(i, factor * sum);
    }
}

// DCT-IV of the M = N/2 values u(0..M-1) into out(0..M-1): out[k] = sum u[m] cos(pi/M (m+1/2)(k+1/2)).
// `work` holds N/4 pairs.
template <typename Input, typename Sink>
void dct4(int log2n, const double* before, const double* after, Input u, Sink out, double* work)
{
    const int half = 1 << (log2n - 1);
    const int quarter = half / 2;
    for (int m = 0; m < quarter; ++m) {
        const Complex rotated = Complex{u(2 * m), u(half - 1 - 2 * m)} * at(before, m);
        work[2 * m] = rotated.re;
        work[2 * m + 1] = rotated.im;
    }
    forwardComplex(work, log2n - 2);
    const int* perm = permutation(log2n - 2).data();
    for (int k = 0; k < quarter; ++k) {
        const Complex c = at(work, perm[k]) * at(after, k);
        out(2 * k, c.re);
        out(half - 1 - 2 * k, -c.im);
    }
}

// The N values folded to the N/2 inputs of the DCT-IV (quarters a, b, c, d of the input give
// -c reversed - d, then a - b reversed).
template <typename Values>
struct Folded {
    Values y;
    int quarter;
    double operator()(int m) const
    {
        if (m < quarter)
            return -y(3 * quarter - 1 - m) - y(3 * quarter + m);
        return y(m - quarter) - y(3 * quarter - 1 - m);
    }
};

// The DCT-IV outputs p (first N/4) and q (last N/4) spread over the N outputs: q, -q reversed,
// -p reversed, -p.
template <typename Output>
void unfold(const double* u, int n, Output out)
{
    const int quarter = n / 4;
    for (int j = 0; j < quarter; ++j) {
        const double p = u[j];
        const double q = u[quarter + j];
        out(j, q);
        out(2 * quarter - 1 - j, -q);
        out(3 * quarter - 1 - j, -p);
        out(3 * quarter + j, -p);
    }
}

template <typename Values>
void forwardTransform(const MdctContext& context, Values y, double* out)
{
    if (context.size() == 32) {
        directForward(context, y, out);
        return;
    }
    alignas(32) double work[kMaxMdctSize / 2];
    const double factor = double(context.scale());
    const auto scaled = [out, factor](int k, double value) { out[k] = factor * value; };
    dct4(context.log2Size(), context.rotationsBefore(), context.rotationsAfter(),
         Folded<Values>{y, context.size() / 4}, scaled, work);
}

template <typename Output>
void inverseTransform(const MdctContext& context, const double* in, Output out)
{
    if (context.size() == 32) {
        directInverse(context, in, out);
        return;
    }
    alignas(32) double work[kMaxMdctSize / 2];
    alignas(32) double u[kMaxMdctSize / 2];
    const auto input = [in](int m) { return in[m]; };
    const auto toU = [&u](int k, double value) { u[k] = value; };
    dct4(context.log2Size(), context.rotationsBefore(), context.rotationsAfter(), input, toU, work);
    unfold(u, context.size(), out);
}

}  // namespace

std::unique_ptr<MdctContext> createMdctContext(int log2n)
{
    if (log2n < kMinMdctLog2Size || log2n > kMaxMdctLog2Size)
        return nullptr;
    try {
        std::unique_ptr<MdctContext> context(new MdctContext());
        const int n = 1 << log2n;
        const double pi = std::numbers::pi;
        context->size_ = n;
        context->log2Size_ = log2n;
        context->window_.resize(std::size_t(n / 2));
        for (int i = 0; i < n / 2; ++i)
            context->window_[std::size_t(i)] = std::sin(pi * (i + 0.5) / n);
        if (n == 32) {
            context->cosines_.resize(std::size_t(4 * n));
            for (int m = 0; m < 4 * n; ++m)
                context->cosines_[std::size_t(m)] = std::cos(pi * m / (2.0 * n));
        } else {
            context->before_.resize(std::size_t(n / 2));
            context->after_.resize(std::size_t(n / 2));
            for (int j = 0; j < n / 4; ++j) {
                const double beforeAngle = pi * (4 * j + 1) / (2.0 * n);
                const double afterAngle = 2.0 * pi * j / n;
                context->before_[std::size_t(2 * j)] = std::cos(beforeAngle);
                context->before_[std::size_t(2 * j + 1)] = -std::sin(beforeAngle);
                context->after_[std::size_t(2 * j)] = std::cos(afterAngle);
                context->after_[std::size_t(2 * j + 1)] = -std::sin(afterAngle);
            }
            if (!prepareTables())
                return nullptr;
        }
        context->scale_ = 4.0f / float(n);
        return context;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void mdctForward(const MdctContext& context, const double* windowed, double* coefficients)
{
    forwardTransform(context, PlainValues{windowed}, coefficients);
}

void mdctInverse(const MdctContext& context, const double* coefficients, double* out)
{
    inverseTransform(context, coefficients, PlainOutput{out});
}

// The direct sums (N = 32) read every input for every output, so the in-place forms copy their input
// first; the fast algorithm reads all of its input before it writes.
void mdct(const MdctContext& context, double* run)
{
    if (context.size() == 32) {
        double copy[32];
        std::copy(run, run + 32, copy);
        forwardTransform(context, WindowedValues{copy, context.window(), 32}, run);
        return;
    }
    forwardTransform(context, WindowedValues{run, context.window(), context.size()}, run);
}

void imdct(const MdctContext& context, double* run)
{
    const WindowedOutput output{run, context.window(), context.size()};
    if (context.size() == 32) {
        double coefficients[16];
        std::copy(run, run + 16, coefficients);
        inverseTransform(context, coefficients, output);
        return;
    }
    inverseTransform(context, run, output);
}

MdctContexts::~MdctContexts()
{
    for (auto& slot : slots_)
        delete slot.load();
}

const MdctContext* MdctContexts::find(int log2n) const
{
    if (log2n < kMinMdctLog2Size || log2n > kMaxMdctLog2Size)
        return nullptr;
    return slots_[log2n].load(std::memory_order_acquire);
}

const MdctContext* MdctContexts::findOrCreate(int log2n)
{
    if (log2n < kMinMdctLog2Size || log2n > kMaxMdctLog2Size)
        return nullptr;
    if (MdctContext* existing = slots_[log2n].load(std::memory_order_acquire))
        return existing;
    MdctContext* created = createMdctContext(log2n).release();
    slots_[log2n].store(created, std::memory_order_release);
    return created;
}

MdctContexts& mdctContexts()
{
    static MdctContexts table;
    return table;
}

}  // namespace velk::fft
