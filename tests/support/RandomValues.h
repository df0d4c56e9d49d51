#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace velk::testing {

// Reproducible values in [-1, 1): the same seed gives the same values on every run.
inline std::vector<double> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> distribution(-1.0, 1.0);
    std::vector<double> values(count);
    for (double& value : values)
        value = distribution(generator);
    return values;
}

} // namespace velk::testing
