// The client's string cipher as the bus sees it: enciphered text in, plain
// text out and back. Empty results mean failure. The process installs one.
#pragma once

#include <string>

namespace Tavio {

class StringCipher {
public:
    virtual ~StringCipher() = default;
    virtual std::string encryptedString(const std::string& plain) const = 0;
    virtual std::string plainString(const std::string& enciphered) const = 0;
};

// The process's cipher (null: none, and secure items are refused). The caller
// keeps ownership.
void SetStringCipher(const StringCipher* cipher);
const StringCipher* GetStringCipher();

} // namespace Tavio
