#pragma once
#include "support/unique_any.h"
#include <windows.h>

// One kernel handle of a call that fails with null: a process, a thread, a
// mutex, a section.
using CKernelHandle = unique_any<HANDLE, close_with<CloseHandle>>;

// A file opened by CreateFile, which fails with INVALID_HANDLE_VALUE.
using CFileHandle = unique_any<HANDLE, close_with<CloseHandle>, -1>;

// A search of FindFirstFile, which fails with INVALID_HANDLE_VALUE too.
using CFindHandle = unique_any<HANDLE, close_with<FindClose>, -1>;
