#pragma once
// What the benchmarks share: the stand-in book they measure, and timing.
#include <string>
#include <vector>

// A stand-in store of n contacts in two containers, about 400 bytes of text
// in 15 fields each, as a well-kept business contact has. Contact i (from 0)
// has the given name "Person <100000 + i>".
void WriteBenchBook(int n, const std::string& strPath);
// A path in the temporary folder for a book of that benchmark and size.
std::string BenchBookPath(const char* pszBench, int n);
void DeleteBenchBook(const std::string& strPath);

double Now();  // seconds
double Median(std::vector<double> v);
