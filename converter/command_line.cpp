// The command line: arguments, a host that prints, and SIGINT as the stop request.
#include "converter/command_line.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "converter/compressor_choice_dialog.h"
#include "converter/conversion_job.h"
#include "converter/conversion_worker.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/kernel/interrupt_watch.h"

namespace {

// Turns the program's arguments into one conversion, and its outcome into an exit code. Control
// runs straight through runCommandLine: the arguments are parsed, the container is settled, the
// compressor names are narrowed to it, and a ConversionJob is filled and handed to runConversion
// on the same thread. The worker calls back into the host defined here for the output path,
// messages, progress and the stop request. The container has to be known before the names, since
// both the list and the default compressor depend on it. Misunderstood arguments end with
// kExitUsage, but an overlong input path or an unlisted compressor ends with kExitFailed.
constexpr char kUsage[] =
    "usage: aviconvert --input IN --output OUT [--format avi|mp4|mkv] [--compressor NAME]\n"
    "       aviconvert [--format avi|mp4|mkv] --list-compressors\n"
    "Without arguments the converter opens its window.\n";

// Answers the worker's callbacks with no user present. The watch is held by reference and must
// outlive the host; runCommandLine declares it first, so it is destroyed last.
class PrintingHost final : public ConversionHost {
public:
    PrintingHost(OutputChoice output, const platform::InterruptWatch &interrupt)
        : output_(std::move(output)), interrupt_(interrupt)
    {}

    // Hands out a copy, so the worker can move the path out of its own choice while output_ stays
    // whole.
    std::optional<OutputChoice> askOutputFile() override { return output_; }
    void showMessage(const char *text, const char *caption, unsigned) override
    {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
    // The worker computes position * 100 / duration, which passes 100 when the position
    // overshoots: 1020 of 1000 gives 102 and prints as 100%.
    void progress(int percent) override { std::fprintf(stderr, "%d%%\n", std::clamp(percent, 0, 100)); }
    // The worker asks after each one-second slice that ends without completion, so an interrupt
    // may wait about that long.
    bool stopRequested() override { return interrupt_.requested(); }
    void finished() override {}

private:
    OutputChoice output_;
    const platform::InterruptWatch &interrupt_;
};

// An empty optional means the option was absent, which is distinct from an option given an empty
// text; parse relies on this to detect repeats.
struct Arguments {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> compressor;
    std::optional<std::string> format;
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
        // The four options that take a value share the code below through a pointer to their
        // field; null marks an unknown name.
        std::optional<std::string> *value = name == "--input"        ? &parsed.input
                                            : name == "--output"     ? &parsed.output
                                            : name == "--compressor" ? &parsed.compressor
                                            : name == "--format"     ? &parsed.format
                                                                     : nullptr;
        // Refuses an unknown name, an option with nothing after it, and a second use of the same
        // option. With `--input a.mov --output`, i is 2 at the last word and 3 >= 3 ends the
        // parse. Otherwise the next word becomes the value even when it starts with dashes.
        if (value == nullptr || i + 1 >= arguments.size() || value->has_value())
            return std::nullopt;
        *value = arguments[++i];
    }
    return parsed;
}

int usageError(const std::string &problem)
{
    std::fprintf(stderr, "aviconvert: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// The container: --format's when given, else the one the output's extension names, else AVI.
// A message when --format names none or contradicts the extension.
std::optional<platform::OutputContainer> chosenContainer(const Arguments &parsed, std::string &problem)
{
    const std::string output = parsed.output.value_or(std::string());
    const std::optional<platform::OutputContainer> named = platform::containerFromPath(output);
    if (!parsed.format)
        return named.value_or(platform::OutputContainer::Avi);
    const std::optional<platform::OutputContainer> asked = platform::containerFromFormatName(*parsed.format);
    if (!asked) {
        problem = "unknown --format \"" + *parsed.format + "\": use avi, mp4 or mkv";
        return std::nullopt;
    }
    // Only two differing answers conflict: mp4 with out.avi is refused, while out.bin names no
    // container and leaves the decision to --format.
    if (named.has_value() && *named != *asked) {
        problem = "--format " + *parsed.format + " contradicts the output name " + output +
                  ", which ends in " + platform::containerExtension(*named);
        return std::nullopt;
    }
    return asked;
}

// The listed compressors the container takes, in the list's order.
std::vector<std::string> namesFor(platform::OutputContainer container, const std::vector<std::string> &names)
{
    std::vector<std::string> fitting;
    for (const std::string &name : names) {
        // A name the container cannot take comes back as another one, so equality means it fits.
        // The worker applies the same function to the job's name, so a name kept here is not
        // replaced there.
        if (platform::fitEncoderToContainer(container, platform::EncoderKind::Video, name) == name)
            fitting.push_back(name);
    }
    return fitting;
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
    std::string problem;
    // Settled before the listing, so --list-compressors follows --format or the output's ending
    // and refuses a bad --format too.
    const std::optional<platform::OutputContainer> container = chosenContainer(*parsed, problem);
    if (!container)
        return usageError(problem);
    const std::vector<std::string> names = namesFor(*container, videoCompressorNames());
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
    // AVI starts at the list's first entry as the window does; MP4 and Matroska at H.264.
    const std::string first = *container == platform::OutputContainer::Avi || names.empty()
                                  ? (names.empty() ? std::string() : names.front())
                                  : platform::defaultEncoderFor(*container, platform::EncoderKind::Video);
    const std::string compressor = parsed->compressor.value_or(first);
    // The second test also fills the job's field. An empty list ends here, as does a default
    // encoder that is not among the listed names.
    if (std::find(names.begin(), names.end(), compressor) == names.end() ||
        !setJobText(job.compressorName, compressor)) {
        std::fprintf(stderr, "%s: %s\n", converter_text::kErrorCaption, converter_text::kNoCompressor);
        return kExitFailed;
    }

    // Before the conversion starts any thread, so that all of them leave SIGINT to the watch.
    const platform::InterruptWatch interrupt;
    PrintingHost host(OutputChoice{*parsed->output, *container}, interrupt);
    switch (runConversion(job, host)) {
    case ConversionOutcome::Completed:
        // The slice in which the graph completes reports no progress, so the last percentage is
        // printed here.
        std::fputs("100%\n", stderr);
        return 0;
    case ConversionOutcome::Stopped:
        return kExitInterrupted;
    // Cancelled arises only when the host offers no output, which PrintingHost never does; it
    // shares the failure code.
    case ConversionOutcome::Cancelled:
    case ConversionOutcome::Failed:
        break;
    }
    return kExitFailed;
}
