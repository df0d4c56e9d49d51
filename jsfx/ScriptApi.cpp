#include "jsfx/ScriptApi.h"

#include "eel/Eel.h"
#include "jsfx/StringFunctions.h"
#include "jsfx/AtomicFunctions.h"
#include "jsfx/FftFunctions.h"
#include "jsfx/GfxFunctions.h"

namespace jsfx {

// Never destroyed: VMs released during process exit still take it.
std::mutex& eelHostMutex()
{
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

void eelHostEnterMutex() { eelHostMutex().lock(); }
void eelHostLeaveMutex() { eelHostMutex().unlock(); }

void registerApi()
{
    // 1. The language's own one-time set-up, using our mutex for its shared work.
    eel::setHostMutex(eelHostEnterMutex, eelHostLeaveMutex);
    eel::initialise();

    // 2. String functions.
    registerStringFunctions();

    // 3-4. FFT tables, then convolve_c, fft, ifft, fft_real, ifft_real, fft_permute, fft_ipermute,
    //      mdct, imdct. Tables that could not be built are tried again when a script calls them.
    prepareFftTables();
    registerFftFunctions();

    // 5. atomic_setifequal, atomic_exch, atomic_add, atomic_set, atomic_get.
    registerAtomicFunctions();

    // 6. strcpy_fromslider and the gfx functions.
    registerGfxFunctions();

    // 7. Host functions, always last.
    registerHostFunctions();
}

void ensureApiRegistered()
{
    // The static-initialisation guard instead of std::call_once: no pthread_once error can surface as a
    // std::system_error, and a registration that threw is simply tried again by the next caller.
    static const bool registered = (registerApi(), true);
    (void) registered;
}

} // namespace jsfx
