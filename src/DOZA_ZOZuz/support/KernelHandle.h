#pragma once
#include "support/unique_any.h"
#include <windows.h>

// One kernel handle: a file, a process, a thread.
using CKernelHandle = unique_any<HANDLE, close_with<CloseHandle>>;

// CreateFile fails with INVALID_HANDLE_VALUE, most other calls with null:
// both are no handle at all.
inline HANDLE HandleOrNull(HANDLE h) noexcept
{
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
