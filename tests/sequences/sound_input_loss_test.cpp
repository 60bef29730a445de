// The editor's sound capture when the sound server goes away in the middle of a take and does
// not come back: the take goes on and keeps its length with silence after the loss, the status
// bar says the sound input was lost, and the next take, which cannot get sound, says so there
// too. Qt connects to PulseAudio once per process, so the case runs in a child process of this
// binary with a PulseAudio daemon of its own (never the test run's shared one).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMediaDevices>
#include <QStatusBar>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell_proc.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "bad_input_corpus.h"
#include "engine/editor_engine.h"
#include "platform/kernel/process_exit.h"
#include "platform/kernel/temp_directory.h"
#include "platform/window/message_window.h"
#include "private_pulse_daemon.h"
#include "sequences/sound_devices.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char *kChildFlag = "--sound-input-loss-child";

// Waits with the user-interface thread's events running, as the editor does.
void pause(std::chrono::milliseconds length)
{
    QEventLoop loop;
    QTimer::singleShot(length, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits (at most `bound`) for the status bar to show `text`.
bool statusShows(QStatusBar &bar, const char *text, std::chrono::seconds bound)
{
    const auto giveUp = Clock::now() + bound;
    while (bar.currentMessage() != QString::fromUtf8(text) && Clock::now() < giveUp)
        pause(10ms);
    return bar.currentMessage() == QString::fromUtf8(text);
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The child: prints "FAILED: ..." for each fault and "name value" lines for the parent.
int child(const std::string &folder)
{
    const std::unique_ptr<test_support::PrivateDaemon> started = test_support::startPrivateDaemonIn(folder);
    if (!started)
        return 0;
    test_support::PrivateDaemon &daemon = *started;
    AudioDeviceNames names;
    std::int32_t count = 0;
    EnumerateAudioDevices(names, count);
    if (count < 1) {
        std::printf("FAILED: no audio input is listed\n");
        return 0;
    }

    // The shell's main window and status bar, with its own window procedure.
    ShellWindows &windows = shellWindows();
    platform::MessageWindow mainWindow(ShellProc);
    QStatusBar bar(&mainWindow);
    windows.mainWindow = &mainWindow;
    windows.statusBar = &bar;
    EditorEngine &engine = editorEngine();
    engine.mainWindow = mainWindow.handle();
    engine.audioDeviceIndex = 0;

    Sequence first;
    first.number = 1;
    first.soundTrackPath = (platform::privateTempDirectory() / "SoundTrack1.avi").string();
    engine.recordingSequence = &first;
    engine.buildSoundCapture();
    engine.runSoundCapture();
    const auto ranFrom = Clock::now();
    const auto giveUp = ranFrom + 20s;
    std::error_code noFile;
    while (std::filesystem::file_size(first.soundTrackPath, noFile) == 0 && Clock::now() < giveUp)
        pause(5ms);
    if (std::filesystem::file_size(first.soundTrackPath, noFile) == 0)
        std::printf("FAILED: no sound reached the first track within 20 s\n");
    const auto soundFrom = Clock::now();
    pause(500ms);
    const auto lostAt = Clock::now();
    daemon.stop(SIGTERM);
    if (!statusShows(bar, shell_text::kSoundInputLost, 10s))
        std::printf("FAILED: after the loss the status bar says '%s'\n",
                    bar.currentMessage().toUtf8().constData());
    // The source hands over its tone up to two seconds ahead; silence comes after that.
    pause(3500ms);
    const auto stoppedAt = Clock::now();
    engine.stopSoundCapture();
    engine.releaseSoundCapture();
    engine.recordingSequence = nullptr;
    std::printf("track %s\n", first.soundTrackPath.c_str());
    std::printf("running %.3f\n", secondsOf(stoppedAt - ranFrom));
    std::printf("with_sound %.3f\n", secondsOf(stoppedAt - soundFrom));
    std::printf("after_loss %.3f\n", secondsOf(stoppedAt - lostAt));

    // The server stays away: the next take has no sound, and the user reads why.
    bar.clearMessage();
    Sequence second;
    second.number = 2;
    second.soundTrackPath = (platform::privateTempDirectory() / "SoundTrack2.avi").string();
    engine.recordingSequence = &second;
    engine.buildSoundCapture();
    engine.runSoundCapture();
    if (!statusShows(bar, shell_text::kSoundInputUnavailable, 10s))
        std::printf("FAILED: a take without sound input shows '%s'\n",
                    bar.currentMessage().toUtf8().constData());
    engine.stopSoundCapture();
    engine.releaseSoundCapture();
    engine.recordingSequence = nullptr;
    engine.mainWindow = nullptr;
    windows.statusBar = nullptr;
    windows.mainWindow = nullptr;
    std::fflush(stdout);
    return 0;
}

double measure(const std::string &said, const std::string &name)
{
    const std::size_t at = said.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::atof(said.c_str() + at + name.size() + 2);
}

std::string word(const std::string &said, const std::string &name)
{
    const std::size_t at = said.find("\n" + name + " ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + name.size() + 2;
    return said.substr(from, said.find('\n', from) - from);
}

TEST(SoundInputLoss, TheTakeIsKeptWithSilenceAndTheUserIsToldOfTheLossAndOfTheNextTakesMissingSound)
{
    const std::filesystem::path folder =
        platform::makePrivateDirectory(std::filesystem::temp_directory_path());
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder / "client.conf") << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
    // The child's private temporary directory lies in the folder too.
    const std::string tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", folder.c_str(), 1);
    const bad_input::Run ran = bad_input::runProgram(
        {QCoreApplication::applicationFilePath().toStdString(), kChildFlag, folder.string()},
        {std::chrono::seconds(90)});
    unsetenv("PULSE_CLIENTCONFIG");
    if (tmpdir.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", tmpdir.c_str(), 1);
    const std::string said = "\n" + ran.output;
    EXPECT_TRUE(ran.exited && ran.exitCode == 0) << "the editor's process " << (ran.hung ? "hung" : "crashed")
                                                 << " (signal " << ran.signal << "):" << said;
    EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;

    // The kept track: as long as the take ran, silent after the loss (the tone comes ahead by
    // at most two seconds).
    const std::string track = word(said, "track");
    ASSERT_FALSE(track.empty()) << said;
    const std::string raw = folder.string() + "/track.raw";
    const bad_input::Run decoded =
        bad_input::runProgram({"ffmpeg", "-v", "error", "-y", "-i", track, "-f", "s16le", "-ac", "1", raw});
    ASSERT_TRUE(decoded.exited && decoded.exitCode == 0) << decoded.output;
    std::error_code ec;
    const auto frames = static_cast<std::size_t>(std::filesystem::file_size(raw, ec) / 2);
    std::vector<std::int16_t> mono(frames);
    std::FILE *file = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(mono.data(), 2, frames, file), frames);
    std::fclose(file);
    const double seconds = static_cast<double>(frames) / 44100.0;
    EXPECT_LE(seconds, measure(said, "running") + 0.02) << said;
    EXPECT_GE(seconds, measure(said, "with_sound") - 0.25) << said;
    const double afterLoss = measure(said, "after_loss");
    ASSERT_GT(afterLoss, 3.0) << said;
    const std::size_t silentFrom = frames - static_cast<std::size_t>((afterLoss - 2.5) * 44100);
    bool toneFirst = false;
    for (std::size_t i = 0; i < 4410 && i < frames; ++i)
        toneFirst = toneFirst || std::abs(mono[i]) > 1000;
    EXPECT_TRUE(toneFirst) << "no tone at the start of the take";
    std::size_t loud = 0;
    for (std::size_t i = silentFrom; i < frames; ++i)
        loud += mono[i] != 0 ? 1 : 0;
    EXPECT_EQ(loud, 0u) << "the take is not silent after the loss";
    std::filesystem::remove_all(folder, ec);
}

int runTests(int argc, char **argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return child(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
