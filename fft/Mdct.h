// The windowed MDCT and its inverse for N = 2^log2n values, 32 <= N <= 4096.
//
// Definitions, with y the N windowed values and X the N/2 coefficients:
//   X[k] = cf * sum over i < N of y[i] * cos((2*pi/N) * (i + 1/2 + N/4) * (k + 1/2)),   k < N/2
//   y[i] = ci * sum over k < N/2 of X[k] * cos((2*pi/N) * (i + 1/2 + N/4) * (k + 1/2)),   i < N
// Factors: cf = 4/N and ci = 1 for N >= 64; cf = 1 and ci = 4/N = 1/8 for N = 32. Their product is 4/N at
// every size, so with the sine window below, imdct of each block overlap-added by N/2 gives back the
// input. N = 32 runs the sums directly; larger sizes run a fast algorithm with the same results up to
// rounding.
//
// Window: W[i] = sin(pi * (i + 0.5) / N) for i < N/2, applied as W[i] below N/2 and W[N-1-i] above.
//
// Allocation and locking: only createMdctContext and MdctContexts::findOrCreate allocate. The transforms
// take no lock and work on the stack: 16 KB for mdct and mdctForward, 32 KB for imdct and mdctInverse.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace velk::fft {

inline constexpr int kMinMdctLog2Size = 5;
inline constexpr int kMaxMdctLog2Size = 12;

// The tables of one size. Read-only once created, so any number of threads may use one.
class MdctContext {
public:
    int size() const { return size_; }
    int log2Size() const { return log2Size_; }
    // 4/N.
    float scale() const { return scale_; }
    // N/2 values W[i].
    const double* window() const { return window_.data(); }

    // N = 32 only: cos(pi * m / (2N)) for m < 4N; the sums' arguments reduced modulo a full turn index it.
    const double* cosines() const { return cosines_.data(); }

    // N >= 64 only: the rotations before and after the N/4-point complex transform, N/4 (re, im) pairs
    // each: before[n] = exp(-i*pi*(4n+1)/(2N)), after[k] = exp(-2*pi*i*k/N).
    const double* rotationsBefore() const { return before_.data(); }
    const double* rotationsAfter() const { return after_.data(); }

private:
    friend std::unique_ptr<MdctContext> createMdctContext(int log2n);
    MdctContext() = default;

    int size_ = 0;
    int log2Size_ = 0;
    float scale_ = 0.0f;
    std::vector<double> window_;
    std::vector<double> cosines_;
    std::vector<double> before_;
    std::vector<double> after_;
};

// Builds the tables for N = 2^log2n. Allocates. Returns nullptr when log2n is outside 5 .. 12 or memory
// runs out.
std::unique_ptr<MdctContext> createMdctContext(int log2n);

// Unwindowed transforms between separate arrays: N values at `windowed` to N/2 at `coefficients`, and
// N/2 at `coefficients` to N at `out`, with the size's factor. The arrays must not overlap.
void mdctForward(const MdctContext& context, const double* windowed, double* coefficients);
void mdctInverse(const MdctContext& context, const double* coefficients, double* out);

// What the script functions do, in place on a run of N values:
// mdct windows the N values and writes the N/2 coefficients over values 0 .. N/2-1; values N/2 .. N-1 keep
// the input. imdct reads N/2 coefficients from values 0 .. N/2-1 and writes the N windowed outputs over the
// whole run. The caller guarantees N writable values (the script functions check their own block rule).
void mdct(const MdctContext& context, double* run);
void imdct(const MdctContext& context, double* run);

// One context per size, created on first use and kept until the table is destroyed.
class MdctContexts {
public:
    MdctContexts() = default;
    ~MdctContexts();
    MdctContexts(const MdctContexts&) = delete;
    MdctContexts& operator=(const MdctContexts&) = delete;

    // The context when it exists, else nullptr. Never allocates or locks; safe from any thread, also while
    // another thread runs findOrCreate.
    const MdctContext* find(int log2n) const;

    // The context, created when missing. May allocate: callers must serialise their findOrCreate calls
    // with one mutex (find needs none). Returns nullptr for a size outside 5 .. 12 or when memory runs out.
    const MdctContext* findOrCreate(int log2n);

private:
    std::atomic<MdctContext*> slots_[kMaxMdctLog2Size + 1] = {};
};

// The process-wide table the script functions share.
MdctContexts& mdctContexts();

}  // namespace velk::fft
