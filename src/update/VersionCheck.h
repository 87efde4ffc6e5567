#pragma once

#include <string>

// Compares two dotted version texts piece by piece, only as far as both have pieces: two pieces of
// digits as numbers (so 1.10 is newer than 1.9), any other two as byte strings. -1: first is older, 0: equal,
// 1: first is newer, 2: either text is empty.
[[nodiscard]] int CompareVersion(const std::string& first, const std::string& second);
