#pragma once
// A file's bytes, read or written whole.
#include <fstream>
#include <iterator>
#include <string>

// "" when the file cannot be read.
inline std::string FileBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& strPath, const std::string& strData)
{
    std::ofstream(strPath, std::ios::binary) << strData;
}
