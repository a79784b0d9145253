#pragma once
// This component's errors: its own kinds are com_errors with their HRESULTs
// and descriptions, the server's failures are passed on with the server's
// description, and every method's guard names the class and the member.
#include "DOZA_ZOZuzScript_h.h"
#include "support/ErrorInfo.h"
#include "support/com_error.h"

// Raises a failed call of the server (or of any object that sets error
// information) as a com_error with the description it left.
void CheckCall(HRESULT hr);

// Raises DOZA_E_TEXTNOTSTORABLE when the address book's code page cannot hold
// a character of bstrText: the server would store it as the default character.
void CheckStorable(const wchar_t* pszWhat, BSTR bstrText);
