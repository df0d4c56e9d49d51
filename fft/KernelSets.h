// The builds of the complex transform's kernels, so tests can check each one the processor can run.
#pragma once

#include <vector>

namespace velk::fft::detail {

class Tables;

struct ComplexKernels {
    const char* name;
    void (*forward)(const Tables& tables, double* pairs, int log2n);
    void (*inverse)(const Tables& tables, double* pairs, int log2n);
};

// Every build this processor can run; the first is the one forwardComplex and inverseComplex use.
std::vector<ComplexKernels> runnableComplexKernels();

}  // namespace velk::fft::detail
