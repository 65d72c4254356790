// Texts of the host application's main-bundle string table.
#pragma once

#include <string>

namespace Tavio {

// The text of key in the main bundle's "Localizable" table; the key itself
// when the table has no entry or the key is no valid UTF-8.
std::string LocalizedText(const std::string& key);

} // namespace Tavio
