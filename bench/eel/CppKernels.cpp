#include "bench/eel/CppKernels.h"

#include <cmath>

namespace eelbench {

void biquad(BiquadState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        const double x = io[i];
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
        const double coef = std::exp(-1.0 / (0.01 * st.srate));
        st.s = st.s * coef + st.target * (1 - coef);
        io[i] = io[i] * st.s + 0.001 * std::sin(st.phase);
        st.phase += 0.01;
    }
}

void delay(DelayState& st, double* io, int n) {
    for (int i = 0; i < n; ++i) {
        const double d = st.buffer[st.pos];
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

void blockLoop(double* buffer, int n) {
    for (int i = 0; i < n; ++i) buffer[i] = buffer[i] * 0.5 + std::sin(i * 0.01);
}

}  // namespace eelbench
