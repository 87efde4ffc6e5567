#pragma once

#include <cstddef>

// The name a log line gives its writing function, "Class::Method" (with namespaces) or "Function",
// cut at compile time out of the compiler's pretty function name: no return type, no parameters,
// and a lambda is named after the function it is written in.
namespace FunctionNameDetail {

template <std::size_t N>
struct FixedString
{
    char data[N]{};
    constexpr FixedString() = default;
    constexpr FixedString(const char (&text)[N]) // NOLINT(google-explicit-constructor)
    {
        for (std::size_t i = 0; i < N; ++i) {
            data[i] = text[i];
        }
    }
};

// Clang spells an unnamed namespace "(anonymous namespace)" where GCC writes "{anonymous}"; the
// name is GCC's spelling whichever compiler built it.
inline constexpr char kClangAnonymous[] = "(anonymous namespace)";
inline constexpr std::size_t kClangAnonymousSize = sizeof kClangAnonymous - 1;
inline constexpr char kAnonymous[] = "{anonymous}";

template <std::size_t N>
consteval bool ClangAnonymousAt(const FixedString<N>& text, std::size_t at)
{
    if (at + kClangAnonymousSize >= N) {
        return false;
    }
    for (std::size_t i = 0; i < kClangAnonymousSize; ++i) {
        if (text.data[at + i] != kClangAnonymous[i]) {
            return false;
        }
    }
    return true;
}

// Works on a copy and by index: some compilers refuse pointers into a template argument object
// in constant expressions.
template <std::size_t N>
consteval FixedString<N> ExtractName(FixedString<N> pretty)
{
    // The parameter list starts at the first "(" outside template brackets and namespace names.
    std::size_t depth = 0;
    std::size_t open = N - 1;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const char c = pretty.data[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (c == '(' && depth == 0) {
            if (ClangAnonymousAt(pretty, i)) {
                i += kClangAnonymousSize - 1;
                continue;
            }
            open = i;
            break;
        }
    }
    // The return type ends at the last space outside template brackets and namespace names
    // before it.
    std::size_t start = 0;
    depth = 0;
    for (std::size_t i = open; i > 0; --i) {
        const char c = pretty.data[i - 1];
        if (c == ')' && i >= kClangAnonymousSize && ClangAnonymousAt(pretty, i - kClangAnonymousSize)) {
            i -= kClangAnonymousSize - 1;
        } else if (c == '>') {
            ++depth;
        } else if (c == '<' && depth > 0) {
            --depth;
        } else if (c == ' ' && depth == 0) {
            start = i;
            break;
        }
    }
    // Clang binds the return type's pointer or reference to the name ("int *A::F()").
    while (start < open && (pretty.data[start] == '*' || pretty.data[start] == '&')) {
        ++start;
    }
    FixedString<N> name;
    std::size_t length = 0;
    for (std::size_t i = start; i < open; ++i) {
        if (ClangAnonymousAt(pretty, i)) {
            for (std::size_t k = 0; k + 1 < sizeof kAnonymous; ++k) {
                name.data[length++] = kAnonymous[k];
            }
            i += kClangAnonymousSize - 1;
        } else {
            name.data[length++] = pretty.data[i];
        }
    }
    return name;
}

template <FixedString Pretty>
struct FunctionName
{
    static constexpr auto kName = ExtractName(Pretty);
};

} // namespace FunctionNameDetail

// A null-terminated constant with the current function's log name.
#define EXAMORA_FUNCTION_NAME (::FunctionNameDetail::FunctionName<__PRETTY_FUNCTION__>::kName.data)
