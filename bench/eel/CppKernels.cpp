/*
 * Native C++ forms of the benchmark kernels. Each per-sample kernel runs over n samples of io in
 * place and keeps its history in the state struct, so the next call carries on where the last one
 * stopped. fir reads FirData's h and x and writes y. blockLoop rewrites a buffer in place.
 */
#include "bench/eel/CppKernels.h"

#include <cmath>

namespace eelbench {

void biquad(BiquadState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        const double x = io[i];
        // Direct form I: the output uses the input, two past inputs and two past outputs, and then
        // the history shifts by one.
        const double y = st.b0 * x + st.b1 * st.x1 + st.b2 * st.x2 - st.a1 * st.y1 - st.a2 * st.y2;
        st.x2 = st.x1;
        st.x1 = x;
        st.y2 = st.y1;
        st.y1 = y;
        io[i] = y;
    }
}

void smoother(SmootherState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        // coef is computed again each sample from srate; at 48000 the exponent is -1/480.
        const double coef = std::exp(-1.0 / (0.01 * st.srate));
        st.s = st.s * coef + st.target * (1 - coef);
        io[i] = io[i] * st.s + 0.001 * std::sin(st.phase);
        st.phase += 0.01;
    }
}

void delay(DelayState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        const double d = st.buffer[st.pos];
        // The slot just read takes the input plus feedback, so each sample comes back out length
        // samples later.
        st.buffer[st.pos] = io[i] + d * st.feedback;
        st.pos += 1;
        if (st.pos >= st.length) st.pos = 0;
        io[i] = d;
    }
}

namespace {
inline double lowpass(double& s, double c, double x) { return s += c * (x - s); }
}  // namespace

void objects(ObjectState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        double x = io[i];
        for (int k = 0; k < 4; ++k) x = lowpass(st.s[k], st.c[k], x);
        io[i] = x;
    }
}

namespace {
inline double triangle(double& phase, double increment) {
    phase += increment;
    if (phase >= 1) phase -= 1;
    // Maps phase in [0,1) to a triangle: 2 at 0, 0 at 0.5.
    return std::fabs(phase - 0.5) * 4;
}
}  // namespace

void bank(BankState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        double s = triangle(st.phase[0], st.increment[0]);
        for (int k = 1; k < kBankSize; ++k) s += triangle(st.phase[k], st.increment[k]);
        io[i] += s * 0.0625;
    }
}

void modDelay(ModDelayState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        st.buffer[st.pos] = io[i];
        st.lfo += 0.0005;
        if (st.lfo >= 1) st.lfo -= 1;
        // |lfo - 0.5| lies in 0..0.5, so the read point is 100 to 150 samples behind pos.
        double rp = st.pos - (100 + std::fabs(st.lfo - 0.5) * 100);
        if (rp < 0) rp += st.length;
        const double i0 = std::floor(rp);
        const double fr = rp - i0;
        double i1 = i0 + 1;
        if (i1 >= st.length) i1 = 0;
        const double a = st.buffer[static_cast<int>(i0)];
        // Linear interpolation: rp = 3.25 gives 0.75*buf[3] + 0.25*buf[4].
        io[i] = a + (st.buffer[static_cast<int>(i1)] - a) * fr;
        st.pos += 1;
        if (st.pos >= st.length) st.pos = 0;
    }
}

FirData::FirData() : y() {
    for (int j = 0; j < kFirTaps; ++j) h[j] = 1.0 / (j + 1);
    // The length kBlock + kFirTaps keeps p[j] in bounds: the largest index read is 1023 + 63.
    for (int i = 0; i < kBlock + kFirTaps; ++i) x[i] = std::sin(i * 0.05) * 0.5;
}

void fir(FirData& d) {
    for (int i = 0; i < kBlock; ++i) {
        double acc = 0;
        const double* p = d.x + i;
        for (int j = 0; j < kFirTaps; ++j) acc += d.h[j] * p[j];
        d.y[i] = acc;
    }
}

void blockLoop(double* buffer, int n) {
    for (int i = 0; i < n; ++i) buffer[i] = buffer[i] * 0.5 + std::sin(i * 0.01);
}

}  // namespace eelbench
