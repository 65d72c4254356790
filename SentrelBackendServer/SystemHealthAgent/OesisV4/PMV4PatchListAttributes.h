// The patch-list forms of the patch-management class, apart from its state:
// the search criterion's text, the wire values of the missing-patches list
// and count attributes, and the conversions between a patch list and the
// persisted list of KB ids.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"

// Text 484, 485 or 486 for criterion 0, 1 or 2; "Unknown" for any other.
std::wstring GetSearchCriteriaAsString(int searchCriteria);

// Attribute 10 and 11 values of a list.
struct MissingPatchesListValues {
    std::string list;         // per patch a 16-bit big-endian length and its identifier
    std::string count;        // the number of patches, 16-bit little-endian
    std::size_t skipped = 0;  // patches without any identifier
    bool listCapped = false;  // the list stopped before 65535 bytes
    bool countCapped = false; // the count was above 65535
};

// Identifier of a patch: its KB id, else its security update id, else its
// title, trimmed of " \t\r\n"; empty when it has none.
std::string PatchIdentifier(const OesisPatchAgentPatchInfo& patch);
MissingPatchesListValues EncodeMissingPatchesList(const OesisPatchAgentPatchesList& patches);

// A patch record per non-empty KB id (the signature is left as it is).
void ConvertListToProperty(const std::list<std::wstring>& kbIds, OesisPatchAgentPatchesList& patches);
// The non-empty KB ids of the list, in order.
void ConvertPropertyToList(const OesisPatchAgentPatchesList& patches, std::list<std::wstring>& kbIds);

// Whether any member an installation request carries (title, description,
// product, vendor, severity, category) is set.
bool CarriesInstallMembers(const OesisPatchAgentPatchInfo& patch);
