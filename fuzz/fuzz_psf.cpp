// Fuzz target: spptool's PSF1/PSF2 reader (gzip or plain) and the conversion to a font of
// code page 852.
#include <stdexcept>

#include "tools/kinds/image_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    try {
        PsfFont psf = parsePsf({data, size}, "fuzz.psf");
        if (psf.unicode.empty()) assumeIso8859_2Order(psf);
        fontFromPsf(psf, size % 2 == 1);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
