#include "Utf8.h"

#include <windows.h>

#include <stdexcept>

std::wstring Utf8ToWide(std::string_view text)
{
    if (text.empty())
        return std::wstring();
    const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (nChars <= 0)
        throw std::invalid_argument("text is not valid UTF-8");
    std::wstring wide(static_cast<size_t>(nChars), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), nChars);
    return wide;
}

std::string WideToUtf8(std::wstring_view text)
{
    if (text.empty())
        return std::string();
    const int nBytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (nBytes <= 0)
        throw std::runtime_error("WideCharToMultiByte has failed");
    std::string narrow(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), nBytes, nullptr,
                        nullptr);
    return narrow;
}

size_t Utf8SequenceLength(unsigned char chLead)
{
    if (chLead >= 0xF0 && chLead <= 0xF4)
        return 4;
    if (chLead >= 0xE0)
        return chLead <= 0xEF ? 3 : 1;
    if (chLead >= 0xC2)
        return 2;
    return 1;
}

std::optional<int> FindInvalidUtf8(std::string_view text)
{
    int nLine = 1;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\n')
            ++nLine;
        if (ch < 0x80)
        {
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(ch);
        if (n == 1 || i + n > text.size())
            return nLine;
        // The conversion routine knows overlong forms and surrogates.
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + i, static_cast<int>(n), nullptr, 0) <= 0)
            return nLine;
        i += n;
    }
    return std::nullopt;
}

size_t DisplayWidth(std::string_view text)
{
    size_t nWidth = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80)
            ++nWidth;
    return nWidth;
}

std::string TruncateToWidth(std::string_view text, size_t nWidth)
{
    if (DisplayWidth(text) <= nWidth)
        return std::string(text);
    if (nWidth == 0)
        return std::string();
    std::string out;
    size_t nUsed = 0;
    for (size_t i = 0; i < text.size() && nUsed + 1 < nWidth; ++nUsed)
    {
        const size_t n = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
        out.append(text.substr(i, n));
        i += n;
    }
    return out + "\xE2\x80\xA6";
}
