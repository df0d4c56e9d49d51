/*
 * Forces the shared tables to be built, turning only std::bad_alloc into a false result.
 */
#include "fft/Fft.h"

#include "fft/Tables.h"

#include <new>

namespace velk::fft {

bool prepareTables() noexcept
{
    try {
        detail::Tables::get();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace velk::fft
