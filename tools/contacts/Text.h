#pragma once
// Letter case and spaces of the client's protocol and file-format words
// (vCard property names, CSV column names, URL schemes, option values): ASCII
// only, whatever the locale.
#include <string>
#include <string_view>

std::string Lower(std::string strText);
std::string Upper(std::string strText);
// Without the spaces and tabs at both ends.
std::string Trim(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
