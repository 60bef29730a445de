// The film oracle: the expected film worked out from the journals, and its frame-by-frame check.
#include "tests/support/film_oracle.h"

#include "engine/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <utility>

namespace film_oracle {

namespace {

// The player states and journal kinds, by their recorded numbers.
constexpr int kPlay = 0;
constexpr int kStop = 1;
constexpr int kPause = 2;
constexpr int kStepBack = 3;
constexpr int kStepAhead = 4;
constexpr int kRateChange = 5;
constexpr int kResume = 6;
constexpr int kPointerSide = 32;

// The replayed player of one take, one output frame at a time.
class TakePlayer {
public:
    TakePlayer(const Sequence &sequence, float outputFps) : sequence_(sequence), outputFps_(outputFps)
    {
        shown_ = sequence.startFrame == 0 ? 1 : sequence.startFrame;
        if (!sequence.journal.empty())
            ratio_ = rateRatio(sequence.journal.front().rate);
        // The frames due at the end of the first output frame are counted before it shows.
        due_ = ratio_;
    }

    std::int64_t shown() const { return shown_; }

    // The journal events heard at output frame m (counted from 1), before it shows.
    void hear(std::int64_t m)
    {
        bool resumedElsewhere = false;
        const auto &journal = sequence_.journal;
        while (next_ < journal.size() && journal[next_].sequenceFrame <= m - 1) {
            const SequenceEvent &e = journal[next_++];
            switch (e.kind) {
            case kRateChange:
                ratio_ = rateRatio(e.rate);
                break; // the player goes on as it was
            case kResume:
                if (e.videoFrame != 0) {
                    // The user moved the video during the recording pause and saw that
                    // frame when the recording went on: it shows at once, and the frames due
                    // are counted from it.
                    shown_ = e.videoFrame;
                    due_ = 0.0f;
                    moved_ = 0;
                    resumedElsewhere = true;
                }
                ratio_ = rateRatio(e.rate);
                state_ = e.state;
                break;
            default:
                state_ = e.kind;
                break;
            }
        }
        // As at the start of a take: the frame resumed at shows, and the next output frame
        // shows the frames due by its end.
        if (resumedElsewhere && state_ == kPlay)
            due_ += ratio_;
    }

    // From one output frame to the next: the frames due by the end of the previous one show.
    void step()
    {
        switch (state_) {
        case kPlay:
            while (static_cast<std::int64_t>(due_) > moved_) {
                ++shown_;
                ++moved_;
            }
            due_ += ratio_;
            break;
        case kStepAhead:
            ++shown_;
            state_ = kPause;
            break;
        case kStepBack:
            if (shown_ > 0)
                --shown_;
            state_ = kPause;
            break;
        case kStop:
            shown_ = 0;
            state_ = kPause;
            break;
        default:
            break;
        }
    }

private:
    float rateRatio(float rate) const
    {
        const auto whole = static_cast<std::int32_t>(rate);
        return static_cast<float>(whole) / outputFps_;
    }

    const Sequence &sequence_;
    float outputFps_;
    std::size_t next_ = 0;
    int state_ = kPlay;
    float ratio_ = 1.0f;
    float due_ = 0.0f;
    std::int64_t moved_ = 0;
    std::int64_t shown_ = 0;
};

struct Channels {
    int r, g, b;
};

Channels rgbOf(std::uint32_t bbggrr)
{
    return {static_cast<int>(bbggrr & 0xFF), static_cast<int>(bbggrr >> 8 & 0xFF),
            static_cast<int>(bbggrr >> 16 & 0xFF)};
}

// Whether the pixel takes part in a comparison of this expected frame.
bool compared(const ExpectedFrame &e, int x, int y, int height, int ignoredBottomRows)
{
    if (y >= height - ignoredBottomRows)
        return false;
    if (e.pointer && x >= e.pointerLeft && x < e.pointerLeft + kPointerSide && y >= e.pointerTop &&
        y < e.pointerTop + kPointerSide)
        return false;
    return true;
}

// Mean difference per channel between two frames over the compared pixels, every `step`th
// pixel in each direction.
double meanDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b, int width,
                      int height, const ExpectedFrame &e, int ignoredBottomRows, int step)
{
    double sum = 0;
    long long count = 0;
    for (int y = 0; y < height; y += step)
        for (int x = 0; x < width; x += step) {
            if (!compared(e, x, y, height, ignoredBottomRows))
                continue;
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c]));
            count += 3;
        }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

// Whether the frame shows a title card of this colour: its top and left borders, inside the
// one-pixel outline, hold the colour (the title's text is centred, away from them).
bool looksLikeTitle(const std::vector<std::uint8_t> &f, int width, int height, std::uint32_t colour,
                    int tolerance)
{
    const Channels want = rgbOf(colour);
    auto near = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return std::abs(f[i] - want.r) <= tolerance && std::abs(f[i + 1] - want.g) <= tolerance &&
               std::abs(f[i + 2] - want.b) <= tolerance;
    };
    int good = 0, all = 0;
    for (int x = 2; x < width - 2; ++x, ++all)
        good += near(x, 3) ? 1 : 0;
    for (int y = 2; y < height / 4; ++y, ++all)
        good += near(3, y) ? 1 : 0;
    return all > 0 && good * 10 >= all * 9;
}

std::string describe(const ExpectedFrame &e)
{
    if (e.title)
        return "its title card";
    return "source frame " + std::to_string(e.sourceFrame);
}

} // namespace

std::vector<ExpectedFrame> expectedFilm(const std::vector<Take> &takes, float outputFps, int width,
                                        int height, std::int64_t sourceFrames)
{
    std::vector<ExpectedFrame> film;
    int number = 0;
    for (const Take &take : takes) {
        ++number;
        const Sequence &s = *take.sequence;
        const auto titleFrames =
            static_cast<std::int64_t>(std::trunc(static_cast<float>(s.titleSeconds) * outputFps));
        for (std::int64_t i = 0; i < titleFrames; ++i) {
            ExpectedFrame f;
            f.sequence = number;
            f.title = true;
            f.background = s.backgroundColour;
            film.push_back(f);
        }
        // A take of no recorded frame still ends on one frame of video.
        const std::int64_t frames = std::max<std::int64_t>(s.recordedFrames, 1);
        TakePlayer player(s, outputFps);
        for (std::int64_t n = 1; n <= frames; ++n) {
            player.hear(n);
            ExpectedFrame f;
            f.sequence = number;
            f.recordedFrame = static_cast<int>(n);
            f.sourceFrame = std::clamp<std::int64_t>(player.shown(), 0, sourceFrames - 1);
            // The pointer is drawn into the recorded frames but the last four, wherever it was
            // inside the picture.
            if (n + 3 < s.recordedFrames && n <= static_cast<std::int64_t>(s.cursorTrack.size())) {
                const CursorSample p = s.cursorTrack[static_cast<std::size_t>(n - 1)];
                if (p.x > 0 && p.x < width && p.y > 0) {
                    f.pointer = true;
                    f.pointerLeft = p.x - take.hotX;
                    f.pointerTop = height - p.y - take.hotY;
                }
            }
            film.push_back(f);
            player.step();
        }
    }
    return film;
}

namespace {

// Every decoded frame once, in presentation order, neither doubled nor dropped, through
// `inputOptions` and `filters` (empty for none), scaled to `width` x `height`.
DecodedVideo decodeThrough(const std::string &ffmpegProgram, const std::string &inputOptions,
                           const std::string &file, const std::string &filters, int width, int height,
                           std::string *error)
{
    DecodedVideo video;
    video.width = width;
    video.height = height;
    const std::string command = "'" + ffmpegProgram + "' -nostdin -v error " + inputOptions + " -i '" + file +
                                "' -map 0:v:0 -vsync passthrough " +
                                (filters.empty() ? std::string() : "-vf '" + filters + "' ") + "-s " +
                                std::to_string(width) + "x" + std::to_string(height) +
                                " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *error = "could not run " + command;
        return video;
    }
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::uint8_t> frame(frameBytes);
    for (;;) {
        const std::size_t got = std::fread(frame.data(), 1, frameBytes, pipe);
        if (got != frameBytes)
            break;
        video.frames.push_back(frame);
    }
    const int status = ::pclose(pipe);
    if (status != 0 || video.frames.empty()) {
        *error = command + " ended with status " + std::to_string(status) + " after " +
                 std::to_string(video.frames.size()) + " frames";
        video.frames.clear();
    }
    return video;
}

} // namespace

DecodedVideo decodeFrames(const std::string &ffmpegProgram, const std::string &file, int width, int height,
                          std::string *error)
{
    return decodeThrough(ffmpegProgram, "-noautorotate", file, "", width, height, error);
}

DecodedVideo decodeFramesAsShown(const std::string &ffmpegProgram, const std::string &file,
                                 const std::string &filters, int width, int height, std::string *error)
{
    return decodeThrough(ffmpegProgram, "", file, filters, width, height, error);
}

DecodedVideo composedFrames(const DecodedVideo &source, int mode, bool signature)
{
    const int sw = source.width, sh = source.height;
    const int s = signature ? kSignatureRows : 0;
    const bool turned =
        mode == OR_ROT90CCW || mode == OR_TRANSPOSE || mode == OR_ROT90CW || mode == OR_ANTITRANSPOSE;
    DecodedVideo out;
    // A turned picture loses the source rows the strip takes and gains the strip below it.
    out.width = turned ? sh - s : sw;
    out.height = turned ? sw + s : sh;
    const int W = out.width, H = out.height;
    if (W <= 0 || H <= 0)
        return out;
    // The source pixel (row, column) that output pixel (x, y) shows, both top-down as seen.
    auto sourceOf = [&](int x, int y) -> std::pair<int, int> {
        switch (mode) {
        case OR_MIRROR:
            return {y, W - 1 - x};
        case OR_FLIP:
            return {H - 1 - s - y, x};
        case OR_ROT90CCW:
            return {x, H - 1 - s - y};
        case OR_TRANSPOSE:
            return {x, y};
        case OR_ROT180:
            return {H - 1 - s - y, W - 1 - x};
        case OR_ROT90CW:
            return {W - 1 - x, y};
        case OR_ANTITRANSPOSE:
            return {W - 1 - x, H - 1 - s - y};
        default:
            return {y, x};
        }
    };
    for (const std::vector<std::uint8_t> &frame : source.frames) {
        std::vector<std::uint8_t> composed(static_cast<std::size_t>(W) * H * 3, 0);
        for (int y = 0; y < H - s; ++y)
            for (int x = 0; x < W; ++x) {
                const auto [row, column] = sourceOf(x, y);
                if (row < 0 || row >= sh || column < 0 || column >= sw)
                    continue;
                const std::size_t from = (static_cast<std::size_t>(row) * sw + column) * 3;
                const std::size_t to = (static_cast<std::size_t>(y) * W + x) * 3;
                std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(from), 3,
                            composed.begin() + static_cast<std::ptrdiff_t>(to));
            }
        out.frames.push_back(std::move(composed));
    }
    return out;
}

SourceTiming sourceTiming(const std::string &ffprobeProgram, const std::string &file, std::string *error)
{
    SourceTiming timing;
    auto run = [&](const std::string &entries) {
        const std::string command = "'" + ffprobeProgram + "' -v error -select_streams v:0 -show_entries " +
                                    entries + " -of csv=p=0 '" + file + "' 2>/dev/null";
        std::string text;
        if (FILE *pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                text.append(buffer, got);
            if (::pclose(pipe) != 0)
                *error = command + " failed";
        } else {
            *error = "could not run " + command;
        }
        return text;
    };
    std::istringstream rate(run("stream=r_frame_rate"));
    long long num = 0, den = 0;
    char slash = 0;
    rate >> num >> slash >> den;
    if (num <= 0 || den <= 0) {
        *error = file + " has no frame rate that ffprobe reports";
        return timing;
    }
    timing.nominalFramesPerSecond = static_cast<double>(num) / static_cast<double>(den);
    const double duration = 1.0 / timing.nominalFramesPerSecond;

    // One line per decoded frame in the order they are shown. Frames of a B-frame AVI come
    // partly without a time: they take their place after the frame before.
    std::istringstream lines(run("frame=best_effort_timestamp_time"));
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(std::remove(line.begin(), line.end(), ','), line.end());
        if (line.empty())
            continue;
        char *end = nullptr;
        const double t = std::strtod(line.c_str(), &end);
        const bool known = end != line.c_str() && *end == '\0';
        if (!known) {
            timing.presentationSeconds.push_back(
                timing.presentationSeconds.empty() ? 0.0 : timing.presentationSeconds.back() + duration);
            continue;
        }
        if (!timing.presentationSeconds.empty()) {
            const double step = t - timing.presentationSeconds.back();
            // Time stamps are rounded to their stream's time base: a frame counts as out of
            // the nominal rate's place only when a quarter of a frame or more away.
            if (std::abs(step - duration) > duration / 4)
                timing.variableRate = true;
        }
        timing.presentationSeconds.push_back(t);
    }
    if (timing.presentationSeconds.empty() && error->empty())
        *error = "ffprobe reports no frame of " + file;
    return timing;
}

double smallestDifferenceBetweenFrames(const DecodedVideo &video)
{
    const ExpectedFrame everywhere;
    double smallest = std::numeric_limits<double>::max();
    for (std::size_t a = 0; a < video.frames.size(); ++a)
        for (std::size_t b = a + 1; b < video.frames.size(); ++b)
            smallest = std::min(smallest, meanDifference(video.frames[a], video.frames[b], video.width,
                                                         video.height, everywhere, 0, 3));
    return smallest;
}

std::vector<std::string> compareFilm(const std::vector<ExpectedFrame> &expected, const DecodedVideo &film,
                                     const DecodedVideo &source, const CompareOptions &options)
{
    std::vector<std::string> problems;
    if (film.frames.size() != expected.size())
        problems.push_back("the film has " + std::to_string(film.frames.size()) +
                           " frames, its journals make " + std::to_string(expected.size()));
    const int w = film.width, h = film.height;
    const std::size_t count = std::min(expected.size(), film.frames.size());
    for (std::size_t i = 0; i < count && problems.size() < options.maxReported; ++i) {
        const ExpectedFrame &e = expected[i];
        const std::vector<std::uint8_t> &got = film.frames[i];
        double differenceToExpected = -1;
        if (e.title) {
            if (looksLikeTitle(got, w, h, e.background, options.titleColourTolerance))
                continue;
        } else {
            differenceToExpected = meanDifference(got, source.frames[static_cast<std::size_t>(e.sourceFrame)],
                                                  w, h, e, options.ignoredBottomRows, 1);
            if (differenceToExpected <= options.sameFrameMeanDifference)
                continue;
        }
        // What the frame shows instead: the nearest source frame, or a title card.
        std::int64_t best = -1;
        double bestDifference = std::numeric_limits<double>::max();
        for (std::size_t k = 0; k < source.frames.size(); ++k) {
            const double d = meanDifference(got, source.frames[k], w, h, e, options.ignoredBottomRows, 3);
            if (d < bestDifference) {
                bestDifference = d;
                best = static_cast<std::int64_t>(k);
            }
        }
        std::ostringstream line;
        line << "sequence " << e.sequence << ", output frame " << i;
        if (e.title)
            line << " (title)";
        else
            line << " (recorded frame " << e.recordedFrame << ")";
        line << ": expected " << describe(e) << ", found ";
        if (best >= 0 && bestDifference <= options.sameFrameMeanDifference)
            line << "source frame " << best;
        else if (looksLikeTitle(got, w, h, e.background, options.titleColourTolerance))
            line << "a title card";
        else
            line << "no source frame (nearest " << best << ", mean difference " << bestDifference << ")";
        if (differenceToExpected >= 0)
            line << "; mean difference to the expected " << differenceToExpected;
        problems.push_back(line.str());
    }
    return problems;
}

} // namespace film_oracle
