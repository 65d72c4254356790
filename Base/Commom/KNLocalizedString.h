// Texts of the host application's localised string tables.
#pragma once

#include <string>

// The text of key in the main bundle's "Localizable" table; the key itself
// when the table has no entry.
std::string KNLocalizedString(const std::string& key);
