// The rows of the text catalogue: every text id with its resource key (the key
// of the per-language strings tables) and its English default. The rows live
// in TextIdTable.tsv; scripts/gen_text_table.py generates TextIdTable.inc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VELMAR_COMMON {

struct TextIdRow {
    int32_t id;
    const wchar_t* key;  // nullptr for the ids that are answered by their default only
    const wchar_t* text; // English default, never empty
};

extern const TextIdRow kTextIdTable[];
extern const size_t kTextIdTableSize;

} // namespace VELMAR_COMMON
