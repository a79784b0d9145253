#pragma once
// One rule for comparing people's text letter case aside, wherever it is compared.
#include <string>

// Upper case by the Unicode tables of the invariant locale, not only A-Z, so
// that "zoë" and "ZOË" fold alike; the length stays the same.
void FoldCaseInPlace(std::wstring& str);
