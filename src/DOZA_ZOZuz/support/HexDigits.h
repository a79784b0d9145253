#pragma once
// Hexadecimal digits one at a time, for every piece of the repository that
// writes or reads hex text (entry identifiers, property tags, quoted-printable).

// The uppercase digit of a value from 0 to 15.
constexpr char HexDigitOf(unsigned nNibble) noexcept
{
    return "0123456789ABCDEF"[nNibble & 0xF];
}

// The value of one digit in either case, or -1 for anything else.
constexpr int HexDigitValue(char ch) noexcept
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}
