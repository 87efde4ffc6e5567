#pragma once

#include <string>
#include <string_view>

// Compares two dotted version texts piece by piece, only as far as both have pieces: two pieces of
// digits as numbers (so 1.10 is newer than 1.9), any other two as byte strings. -1: first is older, 0: equal,
// 1: first is newer, 2: either text is empty.
[[nodiscard]] int CompareVersion(const std::string& first, const std::string& second);

// Whether text reads as a version at all: one to eight pieces joined by dots, each of one to 16
// letters, digits, '-' or '_', the first starting with a digit ("1.0.2.7", "2.1.0-rc1"). What a
// captive portal or a proxy answers in its place ("<!DOCTYPE html>...") does not.
[[nodiscard]] bool IsVersionText(std::string_view text);
