#include "fft/Fft.h"

#include "fft/Tables.h"

namespace velk::fft {

void prepareTables()
{
    detail::Tables::get();
}

}  // namespace velk::fft
