// Fuzz entry of the scrambled-text readers: the input as a stored scrambled
// text through korvelDecryptBuffer, and as hex through korvelStrToByte into a
// buffer just large enough and into one too small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Commom/KorvelCrypto.h"

namespace qs_fuzz {

inline int FuzzKorvelHex(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    if (KorvelText plain = korvelDecryptBuffer(text.c_str()))
        total += std::string(plain.get()).size();

    const int length = static_cast<int>(size > 1u << 20 ? 1u << 20 : size);
    // Exactly sized heap buffers, so a write past the end is caught.
    std::vector<unsigned char> fits(static_cast<size_t>(length / 2 + 1));
    if (korvelStrToByte(text.data(), length, fits.data(), static_cast<int>(fits.size())) == 0) {
        if (fits.back() != 0)
            __builtin_trap();
        for (unsigned char byte : fits)
            total += byte;
    }
    std::vector<unsigned char> small(static_cast<size_t>(length / 2));
    if (korvelStrToByte(text.data(), length, small.data(), static_cast<int>(small.size())) == 0)
        __builtin_trap();
    return total > 0 ? 0 : 0;
}

} // namespace qs_fuzz
