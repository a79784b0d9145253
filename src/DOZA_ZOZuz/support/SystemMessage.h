#pragma once
// The one reading of the system's message tables.
#include <windows.h>
#include <string>

// How much of a message's end SystemMessageText keeps.
enum class CMessageEnd
{
    Whole,        // as the table has it, line break included
    NoLineBreak,  // the sentence with its full stop
    Phrase,       // without the line break, trailing spaces and final full stops
};

// What FormatMessage says code means: from hModule's message table first when
// one is given, else from the system's. Empty when neither has a text.
std::wstring SystemMessageText(DWORD code, CMessageEnd end, HMODULE hModule = nullptr);
