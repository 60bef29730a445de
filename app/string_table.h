// The program's string table: the toolbar tool tips.
#pragma once

#include <string>

// The text of string `id`, read as into a 19-character buffer: at most 18 characters. Empty
// for an unknown id.
std::string loadString(int id);
