#pragma once
#include "support/Bstr.h"
#include <string>

// Lowercase registry form, 36 characters, or 38 with braces.
CBstr GuidToBstr(const GUID& guid, bool bBraces);
// The system's CLSID text: braced, uppercase, 38 characters.
std::string GuidToNarrow(const GUID& guid);
