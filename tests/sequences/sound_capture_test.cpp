// The sound-capture graph on the program's engine under the test run's PulseAudio, whose default
// source "sine" is a 440 Hz tone: sound tracks in the private temporary directory as long as the
// recording and at its pitch, a pause left out, the track files' numbering and deletion, the
// Audio Device menu, and a recording in a process without any audio input device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/audio_device_menu.h"
#include "app/main_menu.h"
#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "media_fixtures.h"
#include "platform/kernel/process_exit.h"
#include "platform/kernel/temp_directory.h"
#include "sequences/sound_devices.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char *kNoDeviceChild = "--no-input-device-child";
constexpr const char *kSineName = "Sine source at 440 Hz";

// The file's sound as ffmpeg reads it: mono 16-bit at 44100 Hz.
std::vector<std::int16_t> soundOf(const std::filesystem::path &file)
{
    const media_test::CommandResult result = media_test::runCommand(
        media_test::shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error -i " +
        media_test::shellQuote(file.string()) + " -f s16le -acodec pcm_s16le -ac 1 -ar 44100 -");
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string &raw = result.output;
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

double secondsOf(const std::vector<std::int16_t> &mono) { return static_cast<double>(mono.size()) / 44100.0; }

// Rising zero crossings per second.
// The pitch where the device's sound is: the capture's lead-in, and the end of a take that the
// device had not yet handed over when it stopped, are digital silence and left out.
double pitchOf(const std::vector<std::int16_t> &mono)
{
    constexpr std::size_t kSilentRun = 64;
    long rising = 0;
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < mono.size();) {
        std::size_t zeros = 0;
        while (i + zeros < mono.size() && mono[i + zeros] == 0)
            ++zeros;
        if (zeros >= kSilentRun) {
            i += zeros;
            continue;
        }
        const std::size_t end = std::min(mono.size(), i + std::max<std::size_t>(zeros, 1));
        for (; i < end; ++i, ++sounding)
            if (i > 0 && mono[i - 1] < 0 && mono[i] >= 0)
                ++rising;
    }
    return sounding == 0 ? 0.0 : static_cast<double>(rising) * 44100.0 / static_cast<double>(sounding);
}

std::filesystem::path trackFile(int number)
{
    return platform::privateTempDirectory() / ("SoundTrack" + std::to_string(number) + ".avi");
}

// The position of the device in the enumeration, or -1.
std::int32_t deviceIndexOf(const std::string &name)
{
    AudioDeviceNames names;
    std::int32_t count = 0;
    EnumerateAudioDevices(names, count);
    for (std::int32_t i = 0; i < count; ++i)
        if (names[static_cast<std::size_t>(i)] == name)
            return i;
    return -1;
}

// How long a recording's graph ran, and how much of that after its first sound reached the
// file: a busy machine may take a while to open the device, so the track cannot be longer than
// the one nor much shorter than the other.
struct RecordedTime {
    double ran = 0;
    double withSound = 0;
};

// One recording's sound as the recording control drives it: build, run, then for each further
// span a pause and a run, then stop and release.
RecordedTime record(EditorEngine &engine, Sequence &sequence,
                    const std::vector<std::chrono::milliseconds> &spans,
                    std::chrono::milliseconds pause = 0ms)
{
    engine.recordingSequence = &sequence;
    engine.buildSoundCapture();
    Clock::duration ran{};
    Clock::duration withSound{};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0) {
            engine.pauseSoundCapture();
            std::this_thread::sleep_for(pause);
        }
        engine.runSoundCapture();
        // The graph surely records from the return of Run to the call of Pause or Stop.
        const auto from = Clock::now();
        auto soundFrom = from;
        if (i == 0) {
            // The multiplexer writes the file's header with the first sample.
            std::error_code noFile;
            const auto giveUp = from + 20s;
            while (std::filesystem::file_size(sequence.soundTrackPath, noFile) == 0 && Clock::now() < giveUp)
                std::this_thread::sleep_for(5ms);
            soundFrom = Clock::now();
        }
        std::this_thread::sleep_for(spans[i]);
        const auto to = Clock::now();
        ran += to - from;
        withSound += to - soundFrom;
    }
    engine.stopSoundCapture();
    engine.releaseSoundCapture();
    engine.recordingSequence = nullptr;
    return {std::chrono::duration<double>(ran).count(), std::chrono::duration<double>(withSound).count()};
}

class SoundCaptureTest : public ::testing::Test {
protected:
    EditorEngine &engine = editorEngine();

    void SetUp() override
    {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "PULSE_SERVER is not set: run the tests through scripts/test-env, which starts PulseAudio";
        engine.audioDeviceIndex = deviceIndexOf(kSineName);
        ASSERT_GE(engine.audioDeviceIndex, 0) << "no device named " << kSineName;
        engine.deleteSoundTrackFiles();
    }

    void TearDown() override
    {
        engine.releaseSoundCapture();
        engine.deleteSoundTrackFiles();
        engine.audioDeviceIndex = 0;
    }

    static void expectReleased(const EditorEngine &e)
    {
        EXPECT_EQ(e.captureBuilder, nullptr);
        EXPECT_EQ(e.captureGraph, nullptr);
        EXPECT_EQ(e.captureDevice, nullptr);
        EXPECT_EQ(e.captureMux, nullptr);
        EXPECT_EQ(e.captureMuxConfig, nullptr);
        EXPECT_EQ(e.captureSink, nullptr);
    }
};

struct RecordingCase {
    const char *name;
    std::vector<std::chrono::milliseconds> spans;
    std::chrono::milliseconds pause;
};

// The track lasts as long as the graph ran (from its first sound on, for the shortest it may
// be), within 0.1 s for each running span (the device's samples last 0.1 s, and the one under
// way when the graph stops or pauses is not written; 10 ms more for the time Stop or Pause takes
// to reach the device), and a pause adds nothing.
TEST_F(SoundCaptureTest, TheTrackInThePrivateDirectoryLastsAsLongAsTheRecordingAt440Hz)
{
    const RecordingCase cases[] = {
        {"one span", {1500ms}, 0ms},
        {"paused once for a second", {1000ms, 800ms}, 1000ms},
    };
    for (const RecordingCase &c : cases) {
        SCOPED_TRACE(c.name);
        Sequence sequence;
        sequence.number = 1;
        sequence.soundTrackPath = trackFile(1).string();
        const RecordedTime time = record(engine, sequence, c.spans, c.pause);
        expectReleased(engine);

        ASSERT_TRUE(std::filesystem::exists(trackFile(1)));
        EXPECT_EQ(trackFile(1).parent_path(), platform::privateTempDirectory());
        const std::vector<std::int16_t> sound = soundOf(trackFile(1));
        const double seconds = secondsOf(sound);
        const double slack = 0.11 * static_cast<double>(c.spans.size());
        EXPECT_LE(seconds, time.ran + slack) << seconds << " s of sound for " << time.ran << " s of running";
        EXPECT_GE(seconds, time.withSound - slack)
            << seconds << " s of sound for " << time.withSound << " s of running with sound";
        EXPECT_NEAR(pitchOf(sound), 440.0, 5.0);
        engine.deleteSoundTrackFiles();
    }
}

// Two recordings write their own numbered files; the deletion takes both and stops at the first
// number that is missing, whatever lies beyond it.
TEST_F(SoundCaptureTest, TrackFilesAreDeletedFromNumberOneUpToTheFirstMissingOne)
{
    for (int number : {1, 2}) {
        auto sequence = std::make_unique<Sequence>();
        sequence->number = number;
        sequence->soundTrackPath = trackFile(number).string();
        record(engine, *sequence, {300ms});
        engine.sequenceList.append(std::move(sequence));
    }
    // Deleting the sequences themselves keeps their files.
    engine.deleteSequence(0);
    engine.deleteSequence(0);
    ASSERT_TRUE(std::filesystem::exists(trackFile(1)));
    ASSERT_TRUE(std::filesystem::exists(trackFile(2)));
    // (How much sound a short take holds depends on how soon the device starts; the lengths are
    // checked by the recording tests above.)
    EXPECT_GT(std::filesystem::file_size(trackFile(2)), 0u);
    engine.deleteSoundTrackFiles();
    EXPECT_FALSE(std::filesystem::exists(trackFile(1)));
    EXPECT_FALSE(std::filesystem::exists(trackFile(2)));

    const struct {
        std::vector<int> present;
        std::vector<int> remaining;
    } cases[] = {
        {{2, 3}, {2, 3}},
        {{1, 2, 4}, {4}},
        {{1, 2, 3}, {}},
    };
    for (const auto &c : cases) {
        for (int n : c.present)
            std::ofstream(trackFile(n)) << "track " << n;
        engine.deleteSoundTrackFiles();
        for (int n = 1; n <= 4; ++n) {
            const bool kept = std::find(c.remaining.begin(), c.remaining.end(), n) != c.remaining.end();
            EXPECT_EQ(std::filesystem::exists(trackFile(n)), kept) << "SoundTrack" << n << ".avi";
        }
        for (int n : c.remaining)
            std::filesystem::remove(trackFile(n));
    }
}

// The menu lists Qt's audio inputs in order with the first checked; choosing moves the mark and
// the device the next recording uses; choosing the chosen one changes nothing; a second fill in
// the same run does nothing.
TEST_F(SoundCaptureTest, TheAudioDeviceMenuListsTheInputsAndMovesItsCheckMark)
{
    QMenuBar bar;
    MainMenu menu(&bar, nullptr);
    shellWindows().menu = &menu;
    shellState().audioMenuFilled = false;
    engine.audioDeviceIndex = 0;
    fillAudioDeviceMenuOnce();

    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    ASSERT_FALSE(inputs.isEmpty());
    const int expected = static_cast<int>(std::min<qsizetype>(inputs.size(), kMaxAudioDevices));
    ASSERT_EQ(menu.audioDeviceItemCount(), expected);
    EXPECT_FALSE(menu.hasItem(0)) << "the placeholder is still there";
    for (int i = 0; i < expected; ++i) {
        QAction *item = menu.item(10001 + i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), inputs[i].description().left(static_cast<qsizetype>(kAudioDeviceNameChars)));
        EXPECT_EQ(item->isChecked(), i == 0) << i;
    }

    const int sine = deviceIndexOf(kSineName);
    ASSERT_GE(sine, 0);
    const int other = sine == 0 ? expected - 1 : 0;
    const struct {
        int chosen;
        int checked;
    } choices[] = {{sine, sine}, {sine, sine}, {other, other}};
    for (const auto &choice : choices) {
        selectAudioDeviceCommand(choice.chosen);
        EXPECT_EQ(engine.audioDeviceIndex, choice.checked);
        for (int i = 0; i < expected; ++i)
            EXPECT_EQ(menu.item(10001 + i)->isChecked(), i == choice.checked) << i;
    }

    fillAudioDeviceMenuOnce();
    EXPECT_EQ(engine.audioDeviceIndex, other);
    EXPECT_TRUE(menu.item(10001 + other)->isChecked()) << "the second fill rebuilt the menu";
    shellWindows().menu = nullptr;
    shellState().audioMenuFilled = false;
}

// Runs this binary again with the arguments and extra environment ("NAME=value"), started with
// posix_spawn (a QProcess child leaves ThreadSanitizer blind to the parent's later locks); its
// output goes to this process's. The exit status, or -1 when it could not start or hangs.
int runChild(const std::vector<std::string> &arguments, const std::vector<std::string> &extraEnvironment)
{
    std::vector<std::string> environment(extraEnvironment);
    for (char **var = environ; *var != nullptr; ++var) {
        const std::string entry(*var);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string &extra : extraEnvironment)
            replaced = replaced || extra.rfind(name, 0) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<char *> argv{const_cast<char *>(self.c_str())};
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &v : environment)
        envp.push_back(const_cast<char *>(v.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    const auto deadline = Clock::now() + 60s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without any audio input device (no sound server at all) the menu has no device items and a
// recording goes on: the capture calls do nothing harmful and no track is written.
TEST(SoundCaptureWithoutDevice, ARecordingGoesOnWithoutSound)
{
    const std::filesystem::path runtime =
        platform::makePrivateDirectory(std::filesystem::temp_directory_path());
    ASSERT_FALSE(runtime.empty());
    std::ofstream(runtime / "client.conf") << "autospawn = no\n";
    const int status = runChild({kNoDeviceChild}, {"PULSE_SERVER=unix:" + (runtime / "none").string(),
                                                   "PULSE_CLIENTCONFIG=" + (runtime / "client.conf").string(),
                                                   "XDG_RUNTIME_DIR=" + runtime.string()});
    std::filesystem::remove_all(runtime);
    EXPECT_EQ(status, 0) << "the child found faults (its output is above), or it hangs (-1)";
}

// The child's side of the test above: its exit status counts the failed checks.
int noDeviceChild()
{
    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        failures += ok ? 0 : 1;
    };
    AudioDeviceNames names;
    std::int32_t count = 0;
    EnumerateAudioDevices(names, count);
    check(count == 0, "no audio input device is listed");

    QMenuBar bar;
    MainMenu menu(&bar, nullptr);
    shellWindows().menu = &menu;
    fillAudioDeviceMenuOnce();
    check(menu.audioDeviceItemCount() == 0 && !menu.hasItem(0),
          "the menu has neither devices nor placeholder");
    shellWindows().menu = nullptr;

    EditorEngine &engine = editorEngine();
    const std::filesystem::path track = platform::privateTempDirectory() / "SoundTrack1.avi";
    Sequence sequence;
    sequence.number = 1;
    sequence.soundTrackPath = track.string();
    engine.recordingSequence = &sequence;
    engine.buildSoundCapture();
    check(engine.captureDevice == nullptr, "no device is bound");
    engine.runSoundCapture();
    std::this_thread::sleep_for(200ms);
    engine.pauseSoundCapture();
    engine.runSoundCapture();
    engine.stopSoundCapture();
    engine.releaseSoundCapture();
    engine.recordingSequence = nullptr;
    check(engine.captureGraph == nullptr && engine.captureBuilder == nullptr, "the capture is released");
    check(!std::filesystem::exists(track), "no sound track is written");
    // Its playback is silence: the track cannot be opened.
    check(!engine.openSoundTrack(track.string().c_str()), "the missing track does not open");
    engine.finishSequencePlayback();
    engine.deleteSoundTrackFiles();
    std::fflush(stdout);
    return failures;
}

int runTests(int argc, char **argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kNoDeviceChild) == 0)
            return noDeviceChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
