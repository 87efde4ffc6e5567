#include "update/VersionCheck.h"

#include <algorithm>
#include <string_view>

namespace {

// The piece that starts at position start, and where the next one starts (npos after the last).
std::string_view NextPiece(std::string_view text, std::size_t& start)
{
    const auto dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    start = dot == std::string_view::npos ? dot : dot + 1;
    return piece;
}

bool AllDigits(std::string_view piece)
{
    return !piece.empty() &&
           std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two pieces as numbers when both are all digits (of any length: leading zeros go, then the longer
// is larger), as byte strings otherwise.
int ComparePieces(std::string_view first, std::string_view second)
{
    if (AllDigits(first) && AllDigits(second)) {
        const auto significant = [](std::string_view digits) {
            const std::size_t start = digits.find_first_not_of('0');
            return start == std::string_view::npos ? std::string_view() : digits.substr(start);
        };
        first = significant(first);
        second = significant(second);
        if (first.size() != second.size()) {
            return first.size() < second.size() ? -1 : 1;
        }
    }
    // string_view compares bytes as unsigned values, a prefix before its extensions.
    return first.compare(second);
}

} // namespace

bool IsVersionText(std::string_view text)
{
    constexpr std::size_t kMostPieces = 8;
    constexpr std::size_t kLongestPiece = 16;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (start != std::string_view::npos) {
        const std::string_view piece = NextPiece(text, start);
        const bool fits = !piece.empty() && piece.size() <= kLongestPiece &&
                          std::all_of(piece.begin(), piece.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                     (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
                          });
        if (!fits || ++pieces > kMostPieces) {
            return false;
        }
    }
    return true;
}

int CompareVersion(const std::string& first, const std::string& second)
{
    if (first.empty() || second.empty()) {
        return 2;
    }
    std::size_t a = 0;
    std::size_t b = 0;
    while (a != std::string_view::npos && b != std::string_view::npos) {
        const int order = ComparePieces(NextPiece(first, a), NextPiece(second, b));
        if (order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}
