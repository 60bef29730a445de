// Helpers of the fuzz targets: a promise check that aborts, and the input as a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Prints `what` with the location and aborts when `ok` is false. Used instead of assert so that
// it holds in every build type.
#define FUZZ_CHECK(ok, what) ::fuzz::checkOrAbort((ok), (what), __FILE__, __LINE__)
void checkOrAbort(bool ok, const char *what, const char *file, int line);

// Writes the bytes to this process's own temporary file for `target` (the readers open paths)
// and returns its path; the file is rewritten by every call and removed at exit. An empty path
// when the file cannot be written.
std::string writeInputFile(const char *target, const uint8_t *data, size_t size);

} // namespace fuzz
