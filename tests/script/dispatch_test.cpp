#include "ScriptTesting.h"
