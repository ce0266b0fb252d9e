// Which page is hosting the control, and whether it may drive it.
#pragma once

#include <string>

#include "launch.h"
#include "text.h"

namespace qmr {

// The hosting page's address as the browser reports it; empty when it cannot be learnt.
std::wstring GetPageUrl(const PageContext& page);

// True only for an HTTP or HTTPS page of one of the allowed hosts. Asked afresh on every call.
bool IsPageAllowed(const PageContext& page);

}  // namespace qmr
