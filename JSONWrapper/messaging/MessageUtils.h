// Client and correlation ids, decimal reading and big-endian conversions for
// the message model and the statement-of-health code.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

class MessageUtils {
public:
    MessageUtils() = delete;

    // "<local ms since 1970, hex, >= 2 digits>-<connection, hex>-<48 hex digits
    // of a correlation id>". Empty, with an error line, when no random bytes
    // could be drawn: the caller must not hand out an id then.
    static std::string GenerateClientId(int connection);
    // 24 bytes from the cryptographic random source; empty on failure.
    static std::string GenerateCorrelationId();

    // The random source of the ids (RAND_bytes; tests replace it). It returns 1
    // on success. Returns the previous source.
    using RandomSource = int (*)(unsigned char* buf, int num);
    static RandomSource SetRandomSource(RandomSource source);

    // Whole-text decimal signed 32-bit number (leading white space and a sign
    // accepted); *out is unchanged on failure.
    static bool StringToInt(const std::string& text, int* out);

    // bytes as a big-endian unsigned number in T; fails (out unchanged) when
    // bytes is longer than T. Shorter inputs are the low-order bytes.
    template <typename T> static bool BytesToType(const std::string& bytes, T* out)
    {
        static_assert(std::is_integral<T>::value, "integer types only");
        if (out == nullptr || bytes.size() > sizeof(T))
            return false;
        using U = typename std::make_unsigned<T>::type;
        U value = 0;
        for (unsigned char byte : bytes)
            value = static_cast<U>((value << 8) | byte);
        *out = static_cast<T>(value);
        return true;
    }

    // *out holds in memory the big-endian bytes of value.
    template <typename T> static bool ToByteOrder(const T& value, T* out)
    {
        const std::string bytes(reinterpret_cast<const char*>(&value), sizeof(T));
        return BytesToType<T>(bytes, out);
    }

    static bool BytesToInt(const std::string& bytes, int* out) { return BytesToType(bytes, out); }
    static bool BytesToShort(const std::string& bytes, short* out) { return BytesToType(bytes, out); }
    static bool BytesToLong(const std::string& bytes, long long* out) { return BytesToType(bytes, out); }
    // Exactly two bytes.
    static bool BytesToUShort(const std::string& bytes, unsigned short* out)
    {
        return bytes.size() == 2 && BytesToType(bytes, out);
    }

    static bool ConvertShortToByteOrder(const short& value, short* out) { return ToByteOrder(value, out); }
    static bool ConvertUShortToByteOrder(const unsigned short& value, unsigned short* out)
    {
        return ToByteOrder(value, out);
    }
    static bool ConvertIntToByteOrder(const int& value, int* out) { return ToByteOrder(value, out); }
};
