// The scalar types, rectangles and large integers the filter-graph interfaces are declared in.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

// Widths as published: LONG and DWORD are 32 bits on every platform the layer runs on (the
// C type `long` is not: it is 64 bits on Linux), BOOL is a 32-bit integer, text is UTF-16.
using BOOL = std::int32_t;
#ifndef TRUE // some C libraries' headers define these as macros
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR *;
using LPCWSTR = const WCHAR *;

// Media times, in units of 100 ns.
using REFERENCE_TIME = LONGLONG;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16);

struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
    std::uint64_t QuadPart;
};

// 100-ns intervals since 1 January 1601, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
