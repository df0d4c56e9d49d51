#pragma once

namespace velk::fft {

// The largest transform: 2^15 = 32,768 points.
inline constexpr int kMaxLog2Size = 15;

}  // namespace velk::fft
