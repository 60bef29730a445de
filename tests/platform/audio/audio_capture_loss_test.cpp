// The audio capture filter when its sound server goes away in the middle of a recording: the
// recording goes on in silence to its full length, the graph hears of the loss, and the next
// recording after the server's return records sound again. Qt connects to PulseAudio once per
// process, so each case runs in a child process of this binary that starts, kills and restarts
// a PulseAudio daemon of its own (never the test run's shared one).
#include <QAudioDevice>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bad_input_corpus.h"
#include "platform/audio/audio_capture_filter.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/kernel/process_exit.h"
#include "private_pulse_daemon.h"

namespace {

using platform::AudioCaptureFilter;
using namespace std::chrono_literals;

constexpr const char *kChildFlag = "--device-loss-child";
constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // 16-bit stereo

// The editor's sound-track graph on the default input, writing `path`.
struct TrackGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder> builder;
    ComPtr<AudioCaptureFilter> capture;
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> file;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;

    bool build(const std::string &path)
    {
        void *raw = nullptr;
        if (FAILED(platform::createFilterGraph(IID_IGraphBuilder, &raw)))
            return false;
        graph.attach(static_cast<IGraphBuilder *>(raw));
        if (FAILED(platform::createCaptureGraphBuilder(IID_ICaptureGraphBuilder, &raw)))
            return false;
        builder.attach(static_cast<ICaptureGraphBuilder *>(raw));
        capture = AudioCaptureFilter::create(QAudioDevice());
        const std::u16string wide = QString::fromStdString(path).toStdU16String();
        return capture && builder->SetFiltergraph(graph.get()) == S_OK &&
               graph->AddFilter(capture.get(), nullptr) == S_OK &&
               builder->SetOutputFileName(&MEDIASUBTYPE_Avi, wide.c_str(), mux.put(), file.put()) == S_OK &&
               writtenInPlace() &&
               builder->RenderStream(&PIN_CATEGORY_CAPTURE, capture.get(), nullptr, mux.get()) == S_OK &&
               graph.queryInterface(IID_IMediaControl, control) == S_OK &&
               graph.queryInterface(IID_IMediaEvent, events) == S_OK;
    }

    // Written in place, as the editor's sound tracks are, so that the file grows while it runs.
    bool writtenInPlace()
    {
        ComPtr<IOutputFileMode> mode;
        return file.queryInterface(IID_IOutputFileMode, mode) == S_OK &&
               mode->SetOutputFileMode(OutputFileMode::InPlace) == S_OK;
    }

    // Whether the graph has queued EC_DEVICE_LOST naming the capture filter.
    bool heardOfLoss()
    {
        LONG code = 0;
        LONG_PTR one = 0, two = 0;
        bool lost = false;
        while (events->GetEvent(&code, &one, &two, 0) == S_OK) {
            lost = lost || (code == EC_DEVICE_LOST &&
                            one == reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(capture.get())));
            events->FreeEventParams(code, one, two);
        }
        return lost;
    }
};

// Waits with this thread's events running, as the editor's user-interface thread does: Qt's
// connection to the sound server lives there and comes back through its events.
void pause(std::chrono::milliseconds length)
{
    QEventLoop loop;
    QTimer::singleShot(length, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForFirstSound(const std::string &path)
{
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (QFileInfo(QString::fromStdString(path)).size() == 0 && std::chrono::steady_clock::now() < giveUp)
        pause(5ms);
    return QFileInfo(QString::fromStdString(path)).size() > 0;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The child: records take 1 with the daemon killed (`signal`) and started again in the middle,
// then take 2. Prints the measures the parent checks, one "name value" a line, and "FAILED: ..."
// for what went wrong on the way. Exit status 0 unless it crashed.
int child(int signal, const std::string &folder)
{
    const std::unique_ptr<test_support::PrivateDaemon> started = test_support::startPrivateDaemonIn(folder);
    if (!started)
        return 0;
    test_support::PrivateDaemon &daemon = *started;
    // As in the editor, whose device menu is filled first, on this thread.
    if (QMediaDevices::audioInputs().isEmpty())
        std::printf("FAILED: Qt lists no audio input\n");
    const std::string take1 = folder + "/SoundTrack1.avi";
    {
        TrackGraph graph;
        if (!graph.build(take1) || graph.control->Run() != S_OK) {
            std::printf("FAILED: take 1 did not start\n");
            return 0;
        }
        const auto ranFrom = std::chrono::steady_clock::now();
        if (!waitForFirstSound(take1)) {
            std::printf("FAILED: no sound of take 1 reached its file within 20 s\n");
            return 0;
        }
        const auto soundFrom = std::chrono::steady_clock::now();
        pause(700ms);
        const auto lostAt = std::chrono::steady_clock::now();
        daemon.stop(signal);
        if (!daemon.start())
            std::printf("FAILED: the daemon did not start again\n");
        // The source hands over its tone up to two seconds ahead; silence comes after that.
        pause(4000ms);
        const auto stoppedAt = std::chrono::steady_clock::now();
        graph.control->Stop();
        std::printf("take1_running %.3f\n", seconds(stoppedAt - ranFrom));
        std::printf("take1_with_sound %.3f\n", seconds(stoppedAt - soundFrom));
        std::printf("take1_after_loss %.3f\n", seconds(stoppedAt - lostAt));
        std::printf("take1_heard_of_loss %d\n", graph.heardOfLoss() ? 1 : 0);
    }
    // Qt gets its connection back a few seconds after the loss; a take begun before then
    // cannot open the device, and is told so by its Pause.
    const std::string take2 = folder + "/SoundTrack2.avi";
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    const auto lookedFrom = std::chrono::steady_clock::now();
    for (;;) {
        TrackGraph graph;
        if (!graph.build(take2)) {
            std::printf("FAILED: take 2's graph\n");
            return 0;
        }
        if (graph.control->Run() == S_OK) {
            std::printf("take2_opened_after %.3f\n", seconds(std::chrono::steady_clock::now() - lookedFrom));
            if (!waitForFirstSound(take2))
                std::printf("FAILED: no sound of take 2 reached its file within 20 s\n");
            pause(500ms);
            graph.control->Stop();
            break;
        }
        graph.control->Stop();
        if (std::chrono::steady_clock::now() > giveUp) {
            std::printf("FAILED: no take could open the device within 20 s of the server's return\n");
            break;
        }
        pause(200ms);
    }
    std::fflush(stdout);
    return 0;
}

double measure(const std::string &said, const std::string &name)
{
    const std::size_t at = said.find("\n" + name + " ");
    if (at == std::string::npos)
        return -1;
    return std::atof(said.c_str() + at + name.size() + 2);
}

// The track's 16-bit samples, as ffmpeg decodes them.
std::vector<int16_t> decodedTrack(const std::string &path)
{
    const std::string raw = path + ".raw";
    const bad_input::Run ran = bad_input::runProgram(
        {"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", raw});
    EXPECT_TRUE(ran.exited && ran.exitCode == 0) << "ffmpeg cannot read " << path << ":\n" << ran.output;
    QFile file(QString::fromStdString(raw));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> pcm(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(pcm.data(), bytes.constData(), pcm.size() * 2);
    return pcm;
}

// Root mean square of the samples of frames [from, to).
double rms(const std::vector<int16_t> &pcm, std::size_t fromFrame, std::size_t toFrame)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = fromFrame * 2; i < toFrame * 2 && i < pcm.size(); ++i, ++n)
        sum += static_cast<double>(pcm[i]) * pcm[i];
    return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

class AudioCaptureDeviceLoss : public ::testing::TestWithParam<int> {};

TEST_P(AudioCaptureDeviceLoss, TheTakeGoesOnInSilenceAndTheNextOneRecordsSound)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.path().toStdString();
    QFile config(folder.filePath(QStringLiteral("client.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("autospawn = no\n");
    config.close();
    setenv("PULSE_CLIENTCONFIG", config.fileName().toLocal8Bit().constData(), 1);
    const bad_input::Run ran = bad_input::runProgram(
        {QCoreApplication::applicationFilePath().toStdString(), kChildFlag, std::to_string(GetParam()), path},
        {std::chrono::seconds(90)});
    unsetenv("PULSE_CLIENTCONFIG");
    const std::string said = "\n" + ran.output;
    ASSERT_TRUE(ran.exited && ran.exitCode == 0)
        << "the recording process " << (ran.hung ? "hung" : "crashed") << " (signal " << ran.signal
        << "):" << said;
    EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
    EXPECT_EQ(measure(said, "take1_heard_of_loss"), 1) << "the graph was not told of the loss:" << said;

    // Take 1: kept, as long as it ran, its tone up to the loss and silence after it.
    const std::vector<int16_t> take1 = decodedTrack(path + "/SoundTrack1.avi");
    const double length = static_cast<double>(take1.size()) / 2 / kRate;
    EXPECT_LE(length, measure(said, "take1_running") + 0.02) << said;
    EXPECT_GE(length, measure(said, "take1_with_sound") - 0.25) << said;
    const double afterLoss = measure(said, "take1_after_loss");
    ASSERT_GT(afterLoss, 3.0) << said;
    const auto frames = take1.size() / 2;
    const auto silentFrom = frames - static_cast<std::size_t>((afterLoss - 2.5) * kRate);
    EXPECT_GT(rms(take1, 0, kRate / 4), 1000) << "no tone at the start of take 1";
    EXPECT_EQ(rms(take1, silentFrom, frames), 0) << "take 1 is not silent after the loss";

    // Take 2, after the server's return: sound.
    const std::vector<int16_t> take2 = decodedTrack(path + "/SoundTrack2.avi");
    EXPECT_GT(take2.size() / 2, static_cast<std::size_t>(kRate / 4)) << said;
    EXPECT_GT(rms(take2, 0, take2.size() / 2), 1000) << "take 2 has no tone";
}

INSTANTIATE_TEST_SUITE_P(KillOrTerminate, AudioCaptureDeviceLoss, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto &info) {
                             return std::string(info.param == SIGKILL ? "Kill" : "Term");
                         });

int runTests(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return child(std::atoi(argv[2]), argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
