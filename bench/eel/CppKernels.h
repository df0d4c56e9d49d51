// The benchmark kernels written in C++, the reference the VM is compared with.
#pragma once

namespace eelbench {

constexpr int kBlock = 1024;

struct BiquadState { double b0 = 0.2, b1 = 0.4, b2 = 0.2, a1 = -0.5, a2 = 0.3, x1 = 0, x2 = 0, y1 = 0, y2 = 0; };
struct SmootherState { double s = 0, target = 0.7, phase = 0, srate = 48000; };
struct DelayState { double* buffer; int length; int pos = 0; double feedback = 0.5; };
struct ObjectState { double s[4] = {}; double c[4] = {0.1, 0.2, 0.3, 0.4}; };
constexpr int kBankSize = 16;
struct BankState {
    double phase[kBankSize] = {};
    double increment[kBankSize];
    BankState() {
        for (int k = 0; k < kBankSize; ++k) increment[k] = (k + 11) * 0.0001;
    }
};
struct ModDelayState { double* buffer; int length; int pos = 0; double lfo = 0; };
constexpr int kFirTaps = 64;
// The FIR's coefficients, input (kBlock + kFirTaps values) and output, as the script's memory holds them.
struct FirData {
    double h[kFirTaps];
    double x[kBlock + kFirTaps];
    double y[kBlock];
    FirData();
};

void biquad(BiquadState& st, double* io, int n);
void smoother(SmootherState& st, double* io, int n);
void delay(DelayState& st, double* io, int n);
void objects(ObjectState& st, double* io, int n);
void bank(BankState& st, double* io, int n);
void modDelay(ModDelayState& st, double* io, int n);
void fir(FirData& data);
void blockLoop(double* buffer, int n);

}  // namespace eelbench
