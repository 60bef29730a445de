// The command line: arguments, a host that prints, and SIGINT as the stop request.
#include "converter/command_line.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include "converter/compressor_choice_dialog.h"
#include "converter/conversion_job.h"
#include "converter/conversion_worker.h"

namespace {

constexpr char kUsage[] = "usage: aviconvert --input IN --output OUT [--compressor NAME]\n"
                          "       aviconvert --list-compressors\n"
                          "Without arguments the converter opens its window.\n";

// Set by the signal handler: a lock-free atomic is safe in a handler.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) { gInterrupted.store(true, std::memory_order_relaxed); }

// SIGINT asks for a stop while this lives. The signal is blocked in the constructing thread, and
// so in every thread started from it meanwhile, and that thread takes it when it polls: a worker
// thread that never polls cannot hold it back. A handler covers threads that were already running.
// Once the stop is asked for, SIGINT gets its previous action back, so a second Ctrl+C ends the
// program the ordinary way.
class InterruptAsStop {
public:
    InterruptAsStop()
    {
        gInterrupted.store(false, std::memory_order_relaxed);
        sigemptyset(&interrupt_);
        sigaddset(&interrupt_, SIGINT);
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousAction_);
        pthread_sigmask(SIG_BLOCK, &interrupt_, &previousMask_);
    }
    ~InterruptAsStop()
    {
        // A Ctrl+C after the last poll is taken here, not turned into the end of the program.
        takePending();
        restore();
    }
    InterruptAsStop(const InterruptAsStop &) = delete;
    InterruptAsStop &operator=(const InterruptAsStop &) = delete;

    // Call on the constructing thread.
    bool requested()
    {
        if (!gInterrupted.load(std::memory_order_relaxed) && takePending()) {
            gInterrupted.store(true, std::memory_order_relaxed);
            restore();
        }
        return gInterrupted.load(std::memory_order_relaxed);
    }

private:
    bool takePending()
    {
        const timespec now{};
        return sigtimedwait(&interrupt_, nullptr, &now) == SIGINT;
    }
    void restore()
    {
        sigaction(SIGINT, &previousAction_, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }

    sigset_t interrupt_{};
    sigset_t previousMask_{};
    struct sigaction previousAction_ {};
};

class PrintingHost final : public ConversionHost {
public:
    PrintingHost(std::string output, InterruptAsStop &interrupt)
        : output_(std::move(output)), interrupt_(interrupt)
    {
    }

    std::optional<std::string> askOutputFile() override { return output_; }
    void showMessage(const char *text, const char *caption, unsigned) override
    {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
    void progress(int percent) override { std::fprintf(stderr, "%d%%\n", std::clamp(percent, 0, 100)); }
    bool stopRequested() override { return interrupt_.requested(); }
    void finished() override {}

private:
    std::string output_;
    InterruptAsStop &interrupt_;
};

struct Arguments {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> compressor;
    bool listCompressors = false;
    bool help = false;
};

std::optional<Arguments> parse(const std::vector<std::string> &arguments)
{
    Arguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (name == "--list-compressors") {
            parsed.listCompressors = true;
            continue;
        }
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            continue;
        }
        std::optional<std::string> *value = name == "--input"        ? &parsed.input
                                             : name == "--output"     ? &parsed.output
                                             : name == "--compressor" ? &parsed.compressor
                                                                      : nullptr;
        if (value == nullptr || i + 1 >= arguments.size() || value->has_value())
            return std::nullopt;
        *value = arguments[++i];
    }
    return parsed;
}

int usageError(const char *problem)
{
    std::fprintf(stderr, "aviconvert: %s\n%s", problem, kUsage);
    return kExitUsage;
}

} // namespace

int runCommandLine(const std::vector<std::string> &arguments)
{
    const std::optional<Arguments> parsed = parse(arguments);
    if (!parsed)
        return usageError("unknown or incomplete argument");
    if (parsed->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::vector<std::string> names = videoCompressorNames();
    if (parsed->listCompressors) {
        for (const std::string &name : names)
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (!parsed->input || !parsed->output)
        return usageError("--input and --output are both needed");

    ConversionJob job;
    if (!setJobText(job.inputPath, *parsed->input)) {
        std::fprintf(stderr, "%s: The path of the input file is longer than %zu characters.\n",
                     converter_text::kErrorCaption, kMaxInputPathBytes);
        return kExitFailed;
    }
    // The window's list starts at its first entry; a name that is not listed would silently get
    // the category's last compressor, which no one typing a name wants.
    const std::string compressor = parsed->compressor.value_or(names.empty() ? std::string() : names.front());
    if (std::find(names.begin(), names.end(), compressor) == names.end() ||
        !setJobText(job.compressorName, compressor)) {
        std::fprintf(stderr, "%s: %s\n", converter_text::kErrorCaption, converter_text::kNoCompressor);
        return kExitFailed;
    }

    InterruptAsStop interrupt;
    PrintingHost host(*parsed->output, interrupt);
    switch (runConversion(job, host)) {
    case ConversionOutcome::Completed:
        std::fputs("100%\n", stderr);
        return 0;
    case ConversionOutcome::Stopped:
        return kExitInterrupted;
    case ConversionOutcome::Cancelled:
    case ConversionOutcome::Failed:
        break;
    }
    return kExitFailed;
}
