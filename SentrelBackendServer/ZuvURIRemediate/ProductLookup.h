// The product lookup of the firewall and patch remediations: the first
// product the SDK detects in a category whose name matches ignoring case,
// logged through the caller's logger.
#pragma once

#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "common/Logging/Log.h"

// A cleared record (signature -1) when there is none, the SDK failed or
// there is no facade.
OesisProductInfo LookUpDetectedProduct(const VELMAR_COMMON::Logger& log, const std::wstring& productName,
                                       int category);
