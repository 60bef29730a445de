// The fuzz targets' promise check and temporary input files.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace fuzz {

void checkOrAbort(bool ok, const char *what, const char *file, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

namespace {

// The files this process made, removed when it exits normally (libFuzzer ends with exit()).
// After a crash the file stays behind for a look, one per process and target.
struct InputFiles {
    std::map<std::string, std::string> byTarget;
    ~InputFiles()
    {
        std::error_code ignored;
        for (const auto &entry : byTarget)
            std::filesystem::remove(entry.second, ignored);
    }
};

} // namespace

std::string writeInputFile(const char *target, const uint8_t *data, size_t size)
{
    static InputFiles files;
    std::string &path = files.byTarget[target];
    if (path.empty()) {
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
        if (error)
            return {};
        path = (dir / ("tvr-fuzz-" + std::to_string(::getpid()) + "-" + target)).string();
    }
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return {};
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return {};
    return path;
}

} // namespace fuzz
