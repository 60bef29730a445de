// Replays every fuzz target's seeds and kept inputs through the target's body: a kept input
// must no longer break a promise (the body aborts if it does) nor take more memory than the
// fuzzer allows, and the seeds must still reach the code under test, or the fuzzers would be
// exploring nothing.
#include "fuzz/fuzz_targets.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Target {
    const char *name; // the folder under fuzz/seeds and fuzz/regressions
    fuzz::FuzzRun (*run)(const uint8_t *, size_t);
    bool seedsMustLoad; // persistence and projects: at least one seed loads whole
    long rssLimitMib;   // the fuzzer's -rss_limit_mb for the target in scripts/fuzz
};

// Names the target in test output instead of its bytes.
void PrintTo(const Target &target, std::ostream *out) { *out << target.name; }

const Target kTargets[] = {
    {"video_reader", fuzz::runVideoReader, false, 3072},
    {"sound_reader", fuzz::runSoundReader, false, 512},
    {"persist_stream", fuzz::runPersistStream, true, 1024},
    {"project_reader", fuzz::runProjectReader, true, 1024},
};

std::vector<fs::path> filesIn(const fs::path &dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> bytesOf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The most this process has had resident, as the fuzzer's memory limit counts it. ctest runs each
// target's replay in a process of its own.
long peakResidentMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

fuzz::FuzzRun replay(const Target &target, const fs::path &file)
{
    const std::vector<uint8_t> bytes = bytesOf(file);
    return target.run(bytes.data(), bytes.size());
}

class FuzzReplay : public testing::TestWithParam<Target> {
protected:
    static void SetUpTestSuite() { platform::quietFfmpegLog(); }
};

TEST_P(FuzzReplay, SeedsReachTheCodeUnderTest)
{
    const Target &target = GetParam();
    const std::vector<fs::path> seeds = filesIn(fs::path(TVR_FUZZ_DIR) / "seeds" / target.name);
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name << " (fuzz/make_seeds makes them)";
    bool anyLoaded = false;
    for (const fs::path &seed : seeds) {
        const fuzz::FuzzRun run = replay(target, seed);
        EXPECT_EQ(run.opened, S_OK) << seed;
        EXPECT_GE(run.units, 1) << seed;
        anyLoaded |= run.loaded;
    }
    if (target.seedsMustLoad) {
        EXPECT_TRUE(anyLoaded) << "no seed loads into a filter";
    }
}

TEST_P(FuzzReplay, KeptInputsKeepTheirPromises)
{
    const Target &target = GetParam();
    const std::vector<fs::path> inputs = filesIn(fs::path(TVR_FUZZ_DIR) / "regressions" / target.name);
    if (inputs.empty())
        GTEST_SKIP() << "no kept inputs for " << target.name;
    for (const fs::path &input : inputs) {
        SCOPED_TRACE(input.string());
        replay(target, input);
        EXPECT_LT(peakResidentMib(), target.rssLimitMib) << "MiB resident at the most";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
