#include "CaseFold.h"

#include <windows.h>

void FoldCaseInPlace(std::wstring& str)
{
    if (str.empty()) return;
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, str.data(), static_cast<int>(str.size()),
                 str.data(), static_cast<int>(str.size()));
}
