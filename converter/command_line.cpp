// The command line: arguments, a host that prints, and SIGINT as the stop request.
#include "converter/command_line.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "converter/compressor_choice_dialog.h"
#include "converter/conversion_job.h"
#include "converter/conversion_worker.h"
#include "platform/kernel/interrupt_watch.h"

namespace {

constexpr char kUsage[] = "usage: aviconvert --input IN --output OUT [--compressor NAME]\n"
                          "       aviconvert --list-compressors\n"
                          "Without arguments the converter opens its window.\n";

class PrintingHost final : public ConversionHost {
public:
    PrintingHost(std::string output, const platform::InterruptWatch &interrupt)
        : output_(std::move(output)), interrupt_(interrupt)
    {}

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
    const platform::InterruptWatch &interrupt_;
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

    // Before the conversion starts any thread, so that all of them leave SIGINT to the watch.
    const platform::InterruptWatch interrupt;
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
