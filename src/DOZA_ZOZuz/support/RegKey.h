#pragma once
#include "support/unique_any.h"
#include <windows.h>

// Owns one open registry key.
using CRegKey = unique_any<HKEY, close_with<RegCloseKey>>;
