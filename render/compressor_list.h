// FillCompressorList: a compressor category's friendly names in a drop-down list, and the name
// tables that remember what each list position stands for.
#pragma once

#include "platform/com/guid.h"

#include <array>
#include <cstddef>
#include <string_view>

class QComboBox;

// Rows of a name table and bytes of a row, terminator included.
inline constexpr std::size_t kCompressorTableRows = 30;
inline constexpr std::size_t kCompressorTableRowBytes = 80;

// Row i holds the zero-terminated friendly name (UTF-8) shown at position i of its list.
using CompressorNameTable = std::array<std::array<char, kCompressorTableRowBytes>, kCompressorTableRows>;

// The two tables of the compression dialog, for the whole run; rewritten each time it opens.
// User-interface thread only.
CompressorNameTable &videoCompressorNames();
CompressorNameTable &audioCompressorNames();

// The name of a table row, or "" for a row outside the table.
std::string_view compressorTableName(const CompressorNameTable &names, int row);

// Appends the friendly names of the category's entries to the list in enumeration order and
// copies each into names at the row the list gave it. Names on the excluded list are left
// out, as are entries whose property bag or "FriendlyName" cannot be read and names that do
// not fit a row; a list that already holds kCompressorTableRows names takes no more. When a
// preferred name is listed, defaultIndex becomes the number of names this call listed before
// it (its position in a list that started empty; the last one met wins); it is left alone
// otherwise. False, with the list and the table untouched, when the device
// enumerator cannot be created or the category is unknown or empty. User-interface thread.
bool FillCompressorList(REFCLSID category, QComboBox *list, CompressorNameTable &names, int &defaultIndex);
