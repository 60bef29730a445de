// render-bench: renders a fixed script of two sequences cut from a video file through the
// editor's own render (progress dialog, compression graph, frame pump, sound feeder,
// multiplexer, file writer) into the container the output's extension names, then has the
// ffmpeg command transcode as many frames of the same file with the same encoders into the same
// container, and prints both times, both frame rates and their ratio.
#include "bench/support/bench_process.h"
#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/ffmpeg/output_container.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/graph/device_interfaces.h"
#include "platform/kernel/event.h"
#include "platform/kernel/process_exit.h"
#include "platform/ui/list_view.h"
#include "platform/window/window_registry.h"
#include "render/compressor_list.h"
#include "render/render_progress_dialog.h"
#include "render/render_request.h"
#include "sequences/pointer_pictures.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Options {
    std::string video;
    std::string videoCompressor; // empty: the container's default (see chooseCompressors)
    std::string audioCompressor; // empty: the container's default
    std::string output = "render-bench.avi";
    // The one the output's extension names, AVI when it names none.
    platform::OutputContainer container = platform::OutputContainer::Avi;
};

void printUsage()
{
    std::fprintf(
        stderr,
        "usage: render-bench VIDEO [--video-compressor NAME] [--audio-compressor NAME] [--output FILE]\n"
        "  Renders two sequences of VIDEO (each a 2-second title card and 300 recorded frames\n"
        "  at changing playing rates) into FILE (default render-bench.avi) with the editor,\n"
        "  transcodes as many frames with the ffmpeg command into FILE-ffmpeg with FILE's\n"
        "  extension, and prints both times, both frame rates and the ratio editor / ffmpeg.\n"
        "  FILE's extension picks the container: .mp4 MP4, .mkv Matroska, anything else AVI.\n"
        "  The compressors default to the container's: for AVI the video one the compression\n"
        "  dialog proposes and MPEG Layer-3, for MP4 H.264 and AAC, for Matroska H.264 and\n"
        "  Opus; one the container cannot take gives way to its default, as after the save\n"
        "  dialog.\n");
}

bool parseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--video-compressor" && hasValue) {
            options->videoCompressor = argv[++i];
        } else if (arg == "--audio-compressor" && hasValue) {
            options->audioCompressor = argv[++i];
        } else if (arg == "--output" && hasValue) {
            options->output = argv[++i];
        } else if (arg.rfind("--", 0) != 0 && options->video.empty()) {
            options->video = arg;
        } else {
            return false;
        }
    }
    return !options->video.empty();
}

// Runs a program (no shell) with its standard error passed through; its exit code, or -1 when
// it could not be started or crashed. With output, its standard output is kept there.
int runProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    if (output == nullptr)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

std::string videoFramesIn(const std::string &file)
{
    QByteArray frames;
    const int status = runProgram("ffprobe",
                                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", QString::fromStdString(file)},
                                  &frames);
    frames = frames.trimmed();
    return status != 0 || frames.isEmpty() ? "unreadable" : frames.toStdString() + " frames";
}

// Wall-clock and processor time of one job; the processor time stays meaningful on a loaded
// machine, where the wall clock measures the neighbours too.
struct Timing {
    double wallSeconds = 0;
    double processorSeconds = 0;
};

// The script every sequence follows, in output frames of its recorded part: the recording's
// playing rate, then twice as fast (frames dropped), then half as fast (frames repeated).
constexpr std::int32_t kTitleSeconds = 2;
constexpr std::int64_t kRecordedFrames = 300;
constexpr std::int64_t kFastFrom = 100;
constexpr std::int64_t kSlowFrom = 200;
constexpr int kSequences = 2;

struct Script {
    std::int32_t normalRate = 0;
    std::int32_t fastRate = 0;
    std::int32_t slowRate = 0;

    explicit Script(std::int32_t outputFps)
        : normalRate(outputFps), fastRate(std::min(2 * outputFps, 50)), slowRate(std::max(outputFps / 2, 1))
    {}
    // Video frames a sequence plays through.
    std::int64_t videoFrames() const
    {
        const double ratio = 1.0 / normalRate;
        return static_cast<std::int64_t>(kFastFrom + (kSlowFrom - kFastFrom) * fastRate * ratio +
                                         (kRecordedFrames - kSlowFrom) * slowRate * ratio) +
               1;
    }
};

// A finished sequence as a recording would leave it: its journal with the rate changes the
// user made while it played, and a pointer that moves across the picture.
std::unique_ptr<Sequence> recordedSequence(const Script &script, std::int32_t number, std::int64_t startFrame,
                                           std::int32_t width, std::int32_t height)
{
    auto s = std::make_unique<Sequence>();
    const std::string title = "Sequence " + std::to_string(number);
    const std::int32_t cursorId = kPointerChoices[0] + kCursorIdOffset;
    s->open(startFrame, script.normalRate, number, title.c_str(), cursorId);
    s->titleSeconds = kTitleSeconds;
    s->backgroundColour = 0x00803010;
    const double normal = script.normalRate;
    const std::int64_t atFast = startFrame + kFastFrom;
    const std::int64_t atSlow =
        atFast + static_cast<std::int64_t>((kSlowFrom - kFastFrom) * script.fastRate / normal);
    s->appendEvent(atFast, kFastFrom, EV_RATE, PS_PLAY, script.fastRate);
    s->appendEvent(atSlow, kSlowFrom, EV_RATE, PS_PLAY, script.slowRate);
    for (std::int64_t i = 1; i <= kRecordedFrames; ++i) {
        const auto x = static_cast<std::int32_t>(1 + (width - 2) * i / kRecordedFrames);
        const auto y =
            static_cast<std::int32_t>(height / 2 + (height / 3) * std::sin(static_cast<double>(i) / 20));
        s->cursorTrack.push_back(CursorSample{x, std::max(y, 1)});
    }
    s->close(startFrame + script.videoFrames(), kRecordedFrames);
    return s;
}

// The compressor the compression dialog opens on, as it picks it.
std::string proposedVideoCompressor()
{
    QComboBox list;
    int proposed = 0;
    if (!FillCompressorList(CLSID_VideoCompressorCategory, &list, videoCompressorNames(), proposed))
        return {};
    return std::string(compressorTableName(videoCompressorNames(), proposed));
}

// The container and the compressors as the editor's save dialog leaves them: the file type
// the extension names, and each compressor the container cannot take replaced by its default.
// Unnamed compressors are the container's defaults; for AVI the video one is the compression
// dialog's proposal, as the lists open on it.
void chooseCompressors(Options *options)
{
    using platform::EncoderKind;
    options->container =
        platform::containerFromPath(options->output).value_or(platform::OutputContainer::Avi);
    if (options->videoCompressor.empty())
        options->videoCompressor = options->container == platform::OutputContainer::Avi
                                       ? proposedVideoCompressor()
                                       : platform::defaultEncoderFor(options->container, EncoderKind::Video);
    if (options->audioCompressor.empty())
        options->audioCompressor = platform::defaultEncoderFor(options->container, EncoderKind::Audio);
    for (const auto &[kind, name] : {std::pair{EncoderKind::Video, &options->videoCompressor},
                                     std::pair{EncoderKind::Audio, &options->audioCompressor}}) {
        std::string fitted = platform::fitEncoderToContainer(options->container, kind, *name);
        if (fitted != *name)
            std::fprintf(stderr, "render-bench: a %s file cannot take \"%s\": \"%s\" instead\n",
                         platform::containerExtension(options->container), name->c_str(), fitted.c_str());
        *name = std::move(fitted);
    }
}

// A registered widget standing for one of the editor's windows.
struct Window {
    QWidget widget;
    HWND handle = platform::registerWindow(&widget, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
};

struct EditorRun {
    Timing timing;
    std::int64_t frames = 0;
    double soundSeconds = 0;
};

// Opens the video as the editor does, files the script's sequences in the list and renders
// them all through the progress dialog. False, with the reason printed, when any step fails.
bool renderWithEditor(const Options &options, EditorRun *run)
{
    platform::VideoReader probe;
    if (FAILED(probe.open(options.video.c_str()))) {
        std::fprintf(stderr, "render-bench: cannot open %s\n", options.video.c_str());
        return false;
    }
    const std::int32_t width = probe.width();
    const std::int32_t height = probe.height();
    const auto fps = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::llround(1e7 / static_cast<double>(probe.timePerFrameHns())), 1, 50));
    const Script script(fps);
    const std::int64_t gap = script.videoFrames() + 10;
    if (probe.frameCount() < kSequences * gap) {
        std::fprintf(stderr, "render-bench: %s has %lld frames, the script needs %lld\n",
                     options.video.c_str(), static_cast<long long>(probe.frameCount()),
                     static_cast<long long>(kSequences * gap));
        return false;
    }
    probe.close();

    EditorEngine &engine = editorEngine();
    Window mainWindow;
    Window videoWindow;
    QWidget listPanel;
    platform::ListView list{&listPanel};
    list.insertColumn(0, "Label", 125);
    list.insertColumn(1, "Seq", 35);

    engine.resetPlayer();
    engine.attachWindows(videoWindow.handle, nullptr, mainWindow.handle);
    engine.setOutputGeometry(OR_IDENTITY, width, height, false);
    if (engine.openVideoSource(options.video.c_str()) != 0 || !engine.sourceReadyEvent->wait(60000) ||
        engine.frameWidth != width || engine.frameHeight != height) {
        std::fprintf(stderr, "render-bench: the editor could not open %s\n", options.video.c_str());
        return false;
    }
    // The user's output frame rate comes after the open, which starts at the video's own.
    engine.outputFps = static_cast<float>(fps);
    engine.buildDisplayGraph();
    engine.runDisplayGraph();

    for (int k = 0; k < kSequences; ++k) {
        engine.sequenceList.append(recordedSequence(script, k + 1, k * gap, width, height));
        list.insertRow(list.rowCount(), QString::fromStdString(engine.sequenceList.at(k).title));
    }

    RenderRequest request;
    request.file = options.output;
    request.container = options.container;
    request.videoCompressor = options.videoCompressor;
    request.audioCompressor = options.audioCompressor;
    std::remove(request.file.c_str());

    const double processorStart = bench::processorSeconds(RUSAGE_SELF);
    const auto wallStart = std::chrono::steady_clock::now();
    bool finished = false;
    {
        RenderProgressDialog dialog(engine, RenderProgressShell{&mainWindow.widget, &listPanel, &list},
                                    request);
        // The streams' posts wake the loop; the timer only makes sure it looks now and then.
        QTimer wake;
        wake.start(50);
        while (dialog.state() == RenderProgressDialog::State::Running)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        finished = dialog.state() == RenderProgressDialog::State::Finished;
    }
    run->timing.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run->timing.processorSeconds = bench::processorSeconds(RUSAGE_SELF) - processorStart;
    run->frames = engine.videoFramesTotal;
    run->soundSeconds = static_cast<double>(run->frames) / fps;

    // The dialog has put the display graph back; the playback thread must end before the
    // program does.
    engine.stopDisplayGraph();
    engine.releaseDisplayGraph();
    engine.stopVideoSource();
    if (!finished)
        std::fprintf(stderr, "render-bench: the render did not finish (%s, %s)\n",
                     options.videoCompressor.c_str(), options.audioCompressor.c_str());
    return finished;
}

// The ffmpeg options that make its encoders work as ours do: the same pixel format, no
// B-frames, the encoder on as many threads as the machine has (ffmpeg's default, and ours), and
// the quality our video encoder sets when no bit rate is asked for.
QStringList ffmpegEncoderOptions(const platform::EncoderEntry &video, const platform::EncoderEntry &audio)
{
    const auto name = [](const std::string &text) { return QString::fromStdString(text); };
    QStringList options{"-c:v", name(video.encoderName), "-pix_fmt", name(video.inputFormat), "-bf", "0"};
    if (video.encoderName == "mpeg4" || video.encoderName == "mjpeg" || video.encoderName == "libxvid")
        options << "-q:v"
                << "3";
    else if (video.encoderName == "msmpeg4v2")
        options << "-q:v"
                << "8";
    else if (video.encoderName == "libx264")
        options << "-preset"
                << "veryfast"
                << "-crf"
                << "20";
    options << "-c:a" << name(audio.encoderName) << "-sample_fmt" << name(audio.inputFormat);
    if (audio.encoderName == "libmp3lame")
        options << "-b:a"
                << "128k";
    else if (audio.encoderName == "mp2" || audio.encoderName == "ac3")
        options << "-b:a"
                << "192k";
    else if (audio.encoderName == "aac" || audio.encoderName == "libopus")
        options << "-b:a"
                << "128k";
    return options;
}

// The muxer our file writer uses for the container, and for MP4 its index at the front of the
// file, where ours puts it when the film is finished.
QStringList ffmpegContainerOptions(platform::OutputContainer container)
{
    QStringList options{"-f", QString::fromLatin1(platform::containerMuxerName(container))};
    if (container == platform::OutputContainer::Mp4)
        options << "-movflags"
                << "+faststart";
    return options;
}

// The same number of frames of the same video, turned into 32-bit BGRA pictures first as the
// editor's are, then encoded; the sound is silence of the picture's length.
bool transcodeWithFfmpeg(const Options &options, const platform::EncoderEntry &video,
                         const platform::EncoderEntry &audio, const EditorRun &editor,
                         const std::string &output, Timing *timing)
{
    const QStringList arguments = QStringList{"-nostdin",
                                              "-hide_banner",
                                              "-loglevel",
                                              "error",
                                              "-y",
                                              "-i",
                                              QString::fromStdString(options.video),
                                              "-f",
                                              "lavfi",
                                              "-t",
                                              QString::number(editor.soundSeconds, 'f', 3),
                                              "-i",
                                              "anullsrc=r=44100:cl=stereo",
                                              "-map",
                                              "0:v:0",
                                              "-map",
                                              "1:a",
                                              "-frames:v",
                                              QString::number(editor.frames),
                                              "-sws_flags",
                                              "bicubic",
                                              "-vf",
                                              "format=bgra"} +
                                  ffmpegEncoderOptions(video, audio) +
                                  ffmpegContainerOptions(options.container) +
                                  QStringList{QString::fromStdString(output)};
    const double processorStart = bench::processorSeconds(RUSAGE_CHILDREN);
    const auto wallStart = std::chrono::steady_clock::now();
    const int status = runProgram("ffmpeg", arguments);
    timing->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    timing->processorSeconds = bench::processorSeconds(RUSAGE_CHILDREN) - processorStart;
    if (status != 0) {
        std::fprintf(stderr, "render-bench: failed: ffmpeg %s\n",
                     arguments.join(' ').toLocal8Bit().constData());
        return false;
    }
    return true;
}

// FILE.ext becomes FILE-ffmpeg.ext, keeping the container's extension; a name without it gets
// it after "-ffmpeg".
std::string ffmpegOutputPath(const std::string &output, platform::OutputContainer container)
{
    const std::string extension = platform::containerExtension(container);
    const bool ends = output.size() > extension.size() &&
                      output.compare(output.size() - extension.size(), extension.size(), extension) == 0;
    return (ends ? output.substr(0, output.size() - extension.size()) : output) + "-ffmpeg" + extension;
}

double perSecond(std::int64_t frames, double seconds)
{
    return seconds > 0 ? static_cast<double>(frames) / seconds : 0;
}

int runBench(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return 2;
    }
    bench::useOffscreenPlatformUnlessSet();
    QApplication application(argc, argv);

    chooseCompressors(&options);
    using platform::EncoderKind;
    const platform::EncoderEntry *video =
        platform::findEncoderByFriendlyName(EncoderKind::Video, options.videoCompressor);
    const platform::EncoderEntry *audio =
        platform::findEncoderByFriendlyName(EncoderKind::Audio, options.audioCompressor);
    if (video == nullptr || audio == nullptr) {
        std::fprintf(stderr, "render-bench: no compressor named \"%s\"\n",
                     (video == nullptr ? options.videoCompressor : options.audioCompressor).c_str());
        return 1;
    }

    EditorRun editor;
    if (!renderWithEditor(options, &editor))
        return 1;
    const std::string ffmpegOutput = ffmpegOutputPath(options.output, options.container);
    Timing ffmpeg;
    if (!transcodeWithFfmpeg(options, *video, *audio, editor, ffmpegOutput, &ffmpeg))
        return 1;

    std::printf("%s with %s and %s into %s\n", options.video.c_str(), options.videoCompressor.c_str(),
                options.audioCompressor.c_str(), platform::containerFileType(options.container));
    std::printf("%s: %s\n", options.output.c_str(), videoFramesIn(options.output).c_str());
    std::printf("%s: %s\n", ffmpegOutput.c_str(), videoFramesIn(ffmpegOutput).c_str());
    std::printf("editor: %7.3f s (%.3f s processor), %6.1f fps\n", editor.timing.wallSeconds,
                editor.timing.processorSeconds, perSecond(editor.frames, editor.timing.wallSeconds));
    std::printf("ffmpeg: %7.3f s (%.3f s processor), %6.1f fps\n", ffmpeg.wallSeconds,
                ffmpeg.processorSeconds, perSecond(editor.frames, ffmpeg.wallSeconds));
    std::printf("ratio editor / ffmpeg: %.2f\n",
                ffmpeg.wallSeconds > 0 ? editor.timing.wallSeconds / ffmpeg.wallSeconds : 0.0);
    return 0;
}

} // namespace

// Everything of ours is gone when runBench returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runBench(argc, argv)); }
