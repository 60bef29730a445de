// Two takes along the whole road of the real editor: a video opened with its fps dialog, two
// sequences recorded from the microphone (a 440 Hz source) through New sequence with their own
// title, background and pointer, a picture pause with pointer moves and a recording pause, the
// playback window run to its end, and Save through the compression, save and progress dialogs
// into an AVI that ffprobe and ffmpeg take apart: frame count, rate and size, the mp3's length,
// the title cards' colours, the pointer pictures at their recorded places and the tone under
// the recorded parts with silence under the titles.
//
// TESSEL_E2E_VIDEO names the input video (made here with the ffmpeg command when unset);
// TESSEL_E2E_OUTPUT, when set, receives a copy of the rendered file.
#include "editor_fixture.h"
#include "tests/support/film_oracle.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/sequence_playback_window.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "render/compression_dialog.h"
#include "render/render_progress_dialog.h"
#include "sequences/new_sequence_dialog.h"
#include "sequences/pointer_pictures.h"

#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kOutputFps = 10;
constexpr int kSampleRate = 44100;
constexpr int kBlockBytes = 4096;
constexpr double kSoundBytesPerSecond = 176400.0;
constexpr int kPointerSize = 32;
// Only so that a playback or a render that never ends fails instead of hanging; nothing is timed.
constexpr qint64 kPlaybackBoundMs = 120000;
constexpr int kRenderBoundMs = 240000;

// The film's file type and the compressors picked for it, with what ffprobe must find: the
// sound codec's frame and the encoder's priming bound the sound stream's length.
struct OutputKind {
    const char *fileName;
    const char *fileType;
    const char *videoCompressor, *videoCodec;
    const char *audioCompressor, *audioCodec;
    int audioFrameSamples, primingSamples;
};
const OutputKind kOutputs[] = {
    {"whole_road.avi", "AVI (*.avi)", "Motion JPEG", "mjpeg", "MPEG Layer-3", "mp3", 1152, 1105},
    {"whole_road.mp4", "MP4 (*.mp4)", "H.264", "h264", "AAC", "aac", 1024, 1024},
};

struct Rgb {
    int r, g, b;
};

// One take as the user sets it up in the new-sequence dialog, with what the choices mean.
struct TakePlan {
    const char *title;
    int titleSeconds;
    int colourEntry; // of the dialog's 27 background colours
    Rgb background;
    std::uint32_t backgroundColour; // 0x00BBGGRR
    int pointerItem;                // of the dialog's eight pointer pictures
    std::int32_t cursorId;
    int hotX, hotY;
    bool recordingPause;
};

const TakePlan kTakes[] = {
    {"First take", 2, 19, {128, 0, 255}, 0x00FF0080u, 0, 20130, 12, 1, true},
    {"Second take", 1, 5, {255, 128, 0}, 0x000080FFu, 6, 20141, 16, 16, false},
};

// What the test needs to know of a take once it is recorded.
struct TakeRecord {
    CursorSample first;          // the pointer during the first half of the picture pause
    CursorSample second;         // and during the second half
    std::int64_t pauseFrame = 0; // the picture pause's journal stamps
    std::int64_t resumeFrame = 0;
};

bool sameSample(const CursorSample &a, const CursorSample &b) { return a.x == b.x && a.y == b.y; }

QByteArray sampleText(const CursorSample &s)
{
    return "(" + QByteArray::number(s.x) + ", " + QByteArray::number(s.y) + ")";
}

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

// The key=value lines of ffprobe for one stream.
std::map<QString, QString> probeStream(const QString &file, const QString &stream)
{
    bool ok = false;
    const QByteArray out =
        runTool("ffprobe",
                {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames,duration", "-of",
                 "default=noprint_wrappers=1", file},
                ok);
    std::map<QString, QString> fields;
    for (const QByteArray &line : out.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            fields[QString::fromUtf8(line.left(equals))] = QString::fromUtf8(line.mid(equals + 1)).trimmed();
    }
    return fields;
}

// One decoded frame of the file as top-down RGB.
struct RgbFrame {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    Rgb at(int x, int y) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + (y * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

RgbFrame extractFrame(const QString &file, std::int64_t index, int width, int height)
{
    bool ok = false;
    RgbFrame frame{width, height, {}};
    frame.bytes =
        runTool("ffmpeg",
                {"-v", "error", "-i", file, "-vf", QString("select=eq(n\\,%1)").arg(index), "-vsync",
                 "passthrough", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                ok);
    if (frame.bytes.size() != width * height * 3)
        frame.bytes.clear();
    return frame;
}

int largestChannelDifference(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The mean colour of a rectangle of the frame.
Rgb meanColour(const RgbFrame &f, QRect area)
{
    long long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const Rgb c = f.at(x, y);
            r += c.r;
            g += c.g;
            b += c.b;
            ++n;
        }
    if (n == 0)
        return {-1, -1, -1};
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// Pixels of the area where two frames differ clearly (more than lossy coding moves a pixel).
int changedPixels(const RgbFrame &a, const RgbFrame &b, QRect area, const std::vector<QRect> &leaveOut = {})
{
    constexpr int kClearDifference = 64;
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (std::any_of(leaveOut.begin(), leaveOut.end(),
                            [x, y](const QRect &r) { return r.contains(x, y); }))
                continue;
            if (largestChannelDifference(a.at(x, y), b.at(x, y)) > kClearDifference)
                ++changed;
        }
    return changed;
}

// The share of the pointer picture's opaque pixels (where its mask is black) that the frame
// shows in the picture's colours with the picture's top-left corner at `corner`.
double pointerPictureShown(const RgbFrame &frame, QPoint corner, std::int32_t cursorId)
{
    const PixelBuffer picture = loadPointerPicture(cursorId - kCursorIdOffset);
    const PixelBuffer mask = loadPointerMask(cursorId - kMaskIdOffset);
    const auto side = static_cast<std::size_t>(kPointerSide);
    if (picture.size() != side * side || mask.size() != side * side)
        return 0.0;
    int opaque = 0, shown = 0;
    for (int y = 0; y < kPointerSide; ++y)
        for (int x = 0; x < kPointerSide; ++x) {
            // Both buffers are bottom-up; the frame is top-down.
            const auto i = static_cast<std::size_t>((kPointerSide - 1 - y) * kPointerSide + x);
            const int fx = corner.x() + x, fy = corner.y() + y;
            if (mask[i] != 0 || fx < 0 || fy < 0 || fx >= frame.width || fy >= frame.height)
                continue;
            ++opaque;
            const Rgb colour{static_cast<int>(picture[i] >> 16 & 0xFF),
                             static_cast<int>(picture[i] >> 8 & 0xFF), static_cast<int>(picture[i] & 0xFF)};
            if (largestChannelDifference(frame.at(fx, fy), colour) <= 96)
                ++shown;
        }
    return opaque == 0 ? 0.0 : static_cast<double>(shown) / opaque;
}

// The left channel's samples [from, to) of 16-bit stereo PCM.
std::vector<int> leftChannel(const QByteArray &pcm, std::int64_t from, std::int64_t to)
{
    const auto *s = reinterpret_cast<const std::int16_t *>(pcm.constData());
    const std::int64_t available = pcm.size() / 4;
    std::vector<int> out;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, available); ++i)
        out.push_back(s[2 * i]);
    return out;
}

double rms(const std::vector<int> &samples)
{
    double sum = 0;
    for (int v : samples)
        sum += static_cast<double>(v) * v;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The tone's frequency from the median time between rising zero crossings (placed between
// samples). A loaded machine may leave short gaps of silence in a capture: a period that spans
// one is long, but such periods are few, so the median is a clean one.
double medianToneFrequency(const std::vector<int> &samples)
{
    // A crossing counts only after the wave has gone clearly below zero: coding noise around
    // zero must not add crossings.
    constexpr int kHysteresis = 64;
    bool armed = false;
    double previous = -1.0;
    std::vector<double> periods;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < -kHysteresis)
            armed = true;
        if (armed && samples[i - 1] < 0 && samples[i] >= 0) {
            armed = false;
            const double crossing = static_cast<double>(i - 1) +
                                    static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
            if (previous >= 0)
                periods.push_back(crossing - previous);
            previous = crossing;
        }
    }
    if (periods.empty())
        return 0.0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    return kSampleRate / periods[periods.size() / 2];
}

int peak(const std::vector<int> &samples)
{
    int p = 0;
    for (int v : samples)
        p = std::max(p, std::abs(v));
    return p;
}

} // namespace

class WholeRoadE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = qEnvironmentVariable("TESSEL_E2E_VIDEO");
        if (video_.isEmpty()) {
            video_ = folder_.filePath("lecture.avi");
            // Every frame unlike every other one (grey moving by band, colour along two waves),
            // so that the film can be checked frame by frame against it.
            const int status = QProcess::execute(
                "ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                           "nullsrc=s=320x240:r=15,geq=lum='mod(X*3+N*(37+22*floor(Y/60)),256)':"
                           "cb='128+100*sin(N*0.61)':cr='128+100*cos(N*0.23+Y/60)'",
                           "-t", "20", "-c:v", "mpeg4", "-q:v", "2", video_});
            QCOMPARE(status, 0);
        }
        QVERIFY2(QFile::exists(video_), qPrintable(video_));
    }

    void init() { QVERIFY(startActiveTestEditor()); }

    void cleanup() { tearDownRecordingEditor(); }

    void twoTakesGoFromMicrophoneAndPointerIntoTheRenderedFile_data()
    {
        QTest::addColumn<int>("output");
        for (std::size_t i = 0; i < std::size(kOutputs); ++i)
            QTest::newRow(kOutputs[i].fileType) << static_cast<int>(i);
    }

    void twoTakesGoFromMicrophoneAndPointerIntoTheRenderedFile()
    {
        QFETCH(int, output);
        output_ = &kOutputs[output];
        QVERIFY(openVideoAtOutputFps(video_, kOutputFps));
        EditorEngine &engine = editorEngine();
        QCOMPARE(engine.outputFps.load(), static_cast<float>(kOutputFps));
        width_ = engine.frameWidth;
        height_ = engine.frameHeight;
        QVERIFY(width_ > 0 && height_ > 0);
        qInfo().noquote() << "output frames of" << width_ << "x" << height_ << "at" << kOutputFps << "fps";

        std::vector<TakeRecord> records;
        for (const TakePlan &plan : kTakes) {
            records.push_back(recordTake(plan, static_cast<int>(records.size())));
            if (QTest::currentTestFailed())
                return;
        }

        playSequencesToTheirEnd();
        if (QTest::currentTestFailed())
            return;

        const QString file = folder_.filePath(output_->fileName);
        save(file);
        if (QTest::currentTestFailed())
            return;
        const QByteArray keep = qgetenv("TESSEL_E2E_OUTPUT");
        if (!keep.isEmpty()) {
            QFile::remove(QString::fromLocal8Bit(keep));
            QVERIFY(QFile::copy(file, QString::fromLocal8Bit(keep)));
        }

        checkStreams(file);
        checkTitleCards(file);
        checkPointers(file, records);
        checkSound(file);
        checkEveryFrame(file);
    }

private:
    // One take through New sequence: its dialog, START, a picture pause (S) with the pointer at
    // two places, for the first take a recording pause (A), and Space.
    TakeRecord recordTake(const TakePlan &plan, int listPosition)
    {
        TakeRecord record;
        EditorEngine &engine = editorEngine();
        const auto started = answerNewSequenceDialog(NewSequenceAnswer{
            QString::fromUtf8(plan.title), plan.titleSeconds, plan.colourEntry, plan.pointerItem});
        key(Qt::Key_Q, Qt::ControlModifier);
        [&] { QVERIFY(tvr_test::allModalsAnswered()); }();
        [&] { QVERIFY(*started); }();
        if (QTest::currentTestFailed())
            return record;
        pumpEvents(); // WM_CAPTURE_POINTER hands the capture to VideoWindow
        // The offscreen platform gives the activation back to no one when the dialog closes.
        shellWindows().mainWindow->activateWindow();
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
            QVERIFY(shellState().recording);

            QVERIFY(waitRecordedFrames(10));
            // The picture stands while the pointer goes to a third of the picture and then to two
            // thirds, so the render shows one video picture with the pointer at both places.
            key(Qt::Key_S);
            QVERIFY(shellState().imagePaused);
            QVERIFY(waitRecordedFrames(2));
            const QPoint firstPlace = pictureClientPoint(1.0 / 3.0, 1.0 / 3.0);
            const QPoint secondPlace = pictureClientPoint(2.0 / 3.0, 2.0 / 3.0);
            QWidget *videoWindow = shellWindows().videoWindow;
            QCursor::setPos(videoWindow->mapToGlobal(firstPlace));
            QVERIFY(waitRecordedFrames(8));
            QCursor::setPos(videoWindow->mapToGlobal(secondPlace));
            QVERIFY(waitRecordedFrames(8));
            key(Qt::Key_S);
            QVERIFY(!shellState().imagePaused);
            QVERIFY(waitRecordedFrames(5));
            record.first = pointerSampleAt(firstPlace);
            record.second = pointerSampleAt(secondPlace);

            if (plan.recordingPause) {
                key(Qt::Key_A);
                QVERIFY(shellState().recordingPaused);
                const std::uint32_t pausedAt = engine.sequenceFrameIndex.load();
                pumpEvents(1200);
                QCOMPARE(engine.sequenceFrameIndex.load(), pausedAt);
                key(Qt::Key_A);
                QVERIFY(!shellState().recordingPaused);
                QVERIFY(waitRecordedFrames(10));
            }
            key(Qt::Key_Space);
            QVERIFY(!shellState().recording);
        }();
        if (QTest::currentTestFailed())
            return record;

        [&] {
            QCOMPARE(shellWindows().sequenceList->rowCount(), listPosition + 1);
            QCOMPARE(engine.sequenceList.count(), listPosition + 1);
            const Sequence &take = engine.sequenceList.at(listPosition);
            QCOMPARE(take.title, std::string(plan.title));
            QCOMPARE(take.titleSeconds, plan.titleSeconds);
            QCOMPARE(take.backgroundColour, plan.backgroundColour);
            QCOMPARE(take.cursorId, plan.cursorId);
            // The picture pause: the first pause of the journal and the play that follows it.
            auto pause = std::find_if(take.journal.begin(), take.journal.end(),
                                      [](const SequenceEvent &e) { return e.kind == EV_PAUSE; });
            QVERIFY(pause != take.journal.end());
            auto resume = std::find_if(pause, take.journal.end(),
                                       [](const SequenceEvent &e) { return e.kind == EV_PLAY; });
            QVERIFY(resume != take.journal.end());
            record.pauseFrame = pause->sequenceFrame;
            record.resumeFrame = resume->sequenceFrame;
            QVERIFY(record.resumeFrame >= record.pauseFrame + 18);

            // How long the take's sound track runs against its recorded picture, for the log: the
            // capture still loses what the device held when it stopped, so no bound is set here.
            bool decoded = false;
            const QByteArray pcm = runTool("ffmpeg",
                                           {"-v", "error", "-i", QString::fromStdString(take.soundTrackPath),
                                            "-f", "s16le", "-ac", "2", "-ar", "44100", "-"},
                                           decoded);
            QVERIFY(decoded);
            qInfo().noquote() << "take" << listPosition + 1 << ":"
                              << static_cast<double>(take.recordedFrames) / kOutputFps << "s of picture,"
                              << static_cast<double>(pcm.size()) / kSoundBytesPerSecond << "s of sound";
        }();
        return record;
    }

    // The client point of VideoWindow over the picture's pixel at fractions of its width and
    // height, counted from the top-left corner.
    static QPoint pictureClientPoint(double across, double down)
    {
        const PicturePlacement &p = editorEngine().placement;
        return QPoint(static_cast<int>(p.left + across * p.width), static_cast<int>(p.top + down * p.height));
    }

    // Play sequences: the playback window opens with the replay running and ends it itself; then
    // Close.
    void playSequencesToTheirEnd()
    {
        EditorEngine &engine = editorEngine();
        struct Seen {
            bool window = false;
            bool ended = false;
            QSize picture;
        };
        auto seen = std::make_shared<Seen>();
        tvr_test::onNextModal([seen](QWidget *modal) {
            auto *window = qobject_cast<SequencePlaybackWindow *>(modal);
            if (window == nullptr)
                return;
            seen->window = true;
            seen->picture = platform::findControl(window, IDC_PLAYBACK_PICTURE)->size();
            auto *poll = new QTimer(window);
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            QObject::connect(poll, &QTimer::timeout, window, [window, poll, seen, clock] {
                const bool ended = !window->replayRunning();
                if (!ended && clock->elapsed() < kPlaybackBoundMs)
                    return;
                poll->stop();
                seen->ended = ended;
                tvr_test::clickButton(window, "Close");
            });
            poll->start(20);
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY_SEQUENCES, 0);
        QVERIFY(seen->window);
        QVERIFY2(seen->ended, "the play list did not end");
        QCOMPARE(seen->picture, QSize(width_, height_));
        QVERIFY(!engine.playingSequences.load());
        QVERIFY(tvr_test::allModalsAnswered());
    }

    // Save: the output's compressors in the compression dialog (MPEG Layer-3 is the one it
    // proposes), the file and its type in the save dialog, and the progress dialog run to its end.
    void save(const QString &file)
    {
        QFile::remove(file);
        const OutputKind *output = output_;
        tvr_test::onNextModal([output](QWidget *modal) {
            QCOMPARE(modal->windowTitle(), QString("Compression configuration"));
            auto *video = qobject_cast<QComboBox *>(platform::findControl(modal, IDC_VIDEO_COMPRESSOR_LIST));
            auto *audio = qobject_cast<QComboBox *>(platform::findControl(modal, IDC_AUDIO_COMPRESSOR_LIST));
            QVERIFY(video != nullptr && audio != nullptr);
            QVERIFY(video->findText(output->videoCompressor) >= 0);
            video->setCurrentIndex(video->findText(output->videoCompressor));
            QCOMPARE(audio->currentText(), QString("MPEG Layer-3"));
            QVERIFY(audio->findText(output->audioCompressor) >= 0);
            audio->setCurrentIndex(audio->findText(output->audioCompressor));
            // Each answer returns to the answerer before the next window opens from inside it.
            QTimer::singleShot(0, modal, [modal] { tvr_test::clickButton(modal, "OK"); });
        });
        answerSaveDialog(file, QString::fromLatin1(output->fileType));
        const auto progress = answerRenderProgressWithin(kRenderBoundMs);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QCOMPARE(progress->title, QString("Video compression progression"));
        QVERIFY2(!progress->timedOut, "the render did not end");
        QVERIFY(QFile::exists(file));
    }

    static std::size_t takeCount() { return static_cast<std::size_t>(editorEngine().sequenceList.count()); }
    static const Sequence &takeAt(std::size_t k)
    {
        return editorEngine().sequenceList.at(static_cast<std::int32_t>(k));
    }

    // Title frames of take k: trunc(titleSeconds x fps) counted cumulatively, as the render
    // counts them; recorded frames follow.
    std::vector<std::int64_t> titleStarts() const
    {
        const EditorEngine &engine = editorEngine();
        std::vector<std::int64_t> starts;
        std::int64_t frames = 0;
        for (std::size_t k = 0; k < takeCount(); ++k) {
            const Sequence &take = takeAt(k);
            starts.push_back(frames);
            frames = static_cast<std::int64_t>(
                std::trunc(take.titleSeconds * engine.outputFps.load() + static_cast<float>(frames)));
            frames += take.recordedFrames;
        }
        starts.push_back(frames);
        return starts;
    }

    std::int64_t titleFrames(std::size_t k) const
    {
        const std::vector<std::int64_t> starts = titleStarts();
        return starts[k + 1] - starts[k] - takeAt(k).recordedFrames;
    }

    // Sound samples of take k, which end where its pictures end: its title's silence and its
    // recorded part.
    static std::int64_t titleSamples(const Sequence &take)
    {
        return static_cast<std::int64_t>(take.titleSeconds) * kSampleRate;
    }
    static std::int64_t recordedSamples(const Sequence &take)
    {
        return take.recordedFrames * kSampleRate / kOutputFps;
    }

    void checkStreams(const QString &file)
    {
        const EditorEngine &engine = editorEngine();
        const std::int64_t frames = titleStarts().back();
        QCOMPARE(engine.videoFramesTotal, frames);

        std::map<QString, QString> video = probeStream(file, "v:0");
        QCOMPARE(video["codec_name"], QString(output_->videoCodec));
        QCOMPARE(video["width"].toInt(), width_);
        QCOMPARE(video["height"].toInt(), height_);
        QCOMPARE(video["r_frame_rate"], QString("%1/1").arg(kOutputFps));
        QCOMPARE(video["avg_frame_rate"], QString("%1/1").arg(kOutputFps));
        QCOMPARE(video["nb_read_frames"].toLongLong(), frames);
        QVERIFY(probeStream(file, "v:1").empty());

        std::map<QString, QString> audio = probeStream(file, "a:0");
        QCOMPARE(audio["codec_name"], QString(output_->audioCodec));
        QVERIFY(probeStream(file, "a:1").empty());
        // The sound is fed as long as the pictures, each take's title silence and recorded part
        // ending where its pictures end, and the last block filled up with silence.
        const double blockSeconds = kBlockBytes / kSoundBytesPerSecond;
        const double pictureSeconds = static_cast<double>(frames) / kOutputFps;
        const double fedSeconds = std::ceil(pictureSeconds / blockSeconds - 1e-9) * blockSeconds;
        QVERIFY(fedSeconds >= pictureSeconds);
        QVERIFY(fedSeconds - pictureSeconds < blockSeconds);
        // The sound stream holds the blocks fed in whole frames (1152 samples of mp3) after the
        // encoder's priming (1105 samples): it may last up to the priming and one frame's
        // padding longer than the sound fed, and is allowed one frame shorter in case a writer
        // leaves the priming out of the count.
        const double mp3FrameSeconds = static_cast<double>(output_->audioFrameSamples) / kSampleRate;
        const double primingSeconds = static_cast<double>(output_->primingSamples) / kSampleRate;
        const double audioSeconds = audio["duration"].toDouble();
        QVERIFY2(audioSeconds - fedSeconds >= -mp3FrameSeconds &&
                     audioSeconds - fedSeconds <= primingSeconds + mp3FrameSeconds,
                 qPrintable(QString("sound %1 s for %2 s fed").arg(audioSeconds).arg(fedSeconds)));
        const double videoSeconds = video["duration"].toDouble();
        QVERIFY2(std::abs(videoSeconds - pictureSeconds) < 0.5 / kOutputFps,
                 qPrintable(QString("picture %1 s for %2 frames").arg(videoSeconds).arg(frames)));
    }

    // A frame from the middle of each title: the background colour around the title, the title
    // itself about the middle.
    void checkTitleCards(const QString &file)
    {
        const std::vector<std::int64_t> starts = titleStarts();
        for (std::size_t k = 0; k < std::size(kTakes); ++k) {
            const TakePlan &plan = kTakes[k];
            const std::int64_t index = starts[k] + titleFrames(k) / 2;
            qInfo().noquote() << "title frame of take" << k + 1 << "is" << index;
            const RgbFrame frame = extractFrame(file, index, width_, height_);
            QVERIFY2(!frame.bytes.isEmpty(), "no title frame");
            // Clear of the one-pixel outline and of the text, centred vertically.
            const QRect upperBand(3, 3, width_ - 6, height_ / 4 - 3);
            const Rgb mean = meanColour(frame, upperBand);
            QVERIFY2(largestChannelDifference(mean, plan.background) <= 16,
                     qPrintable(QString("take %1: background (%2, %3, %4)")
                                    .arg(k + 1)
                                    .arg(mean.r)
                                    .arg(mean.g)
                                    .arg(mean.b)));
            int textPixels = 0;
            for (int y = height_ / 2 - height_ / 8; y < height_ / 2 + height_ / 8; ++y)
                for (int x = 0; x < width_; ++x)
                    if (largestChannelDifference(frame.at(x, y), plan.background) > 96)
                        ++textPixels;
            QVERIFY2(textPixels >= 20, qPrintable(QString("take %1: no title drawn").arg(k + 1)));
        }
    }

    // Within each take's picture pause the picture stands, so a frame with the pointer at the
    // first place and one with it at the second differ around the two places and nowhere else.
    void checkPointers(const QString &file, const std::vector<TakeRecord> &records)
    {
        const std::vector<std::int64_t> starts = titleStarts();
        for (std::size_t k = 0; k < records.size(); ++k) {
            const TakeRecord &record = records[k];
            const TakePlan &plan = kTakes[k];
            const Sequence &take = takeAt(k);
            const std::vector<CursorSample> &track = take.cursorTrack;
            // A recorded frame n (from 1) shows track entry n - 1; one whose neighbours hold the
            // same place, well inside the pause, is safe from a frame's shift either way.
            auto frameAt = [&](const CursorSample &place) -> std::int64_t {
                for (std::int64_t n = record.pauseFrame + 3; n + 3 <= record.resumeFrame; ++n) {
                    if (n + 1 > static_cast<std::int64_t>(track.size()) || n + 3 >= take.recordedFrames)
                        break;
                    const auto i = static_cast<std::size_t>(n - 1);
                    if (sameSample(track[i - 1], place) && sameSample(track[i], place) &&
                        sameSample(track[i + 1], place))
                        return n;
                }
                return -1;
            };
            const std::int64_t firstFrame = frameAt(record.first);
            const std::int64_t secondFrame = frameAt(record.second);
            QVERIFY2(firstFrame > 0, "take " + QByteArray::number(k + 1) +
                                         ": no frames with the pointer at " + sampleText(record.first));
            QVERIFY2(secondFrame > 0, "take " + QByteArray::number(k + 1) +
                                          ": no frames with the pointer at " + sampleText(record.second));

            const std::int64_t recordedStart = starts[k] + titleFrames(k);
            const std::int64_t firstIndex = recordedStart + firstFrame - 1;
            const std::int64_t secondIndex = recordedStart + secondFrame - 1;
            qInfo().noquote() << "take" << k + 1 << ": pointer at" << sampleText(record.first).constData()
                              << "in frame" << firstIndex << ", at" << sampleText(record.second).constData()
                              << "in frame" << secondIndex;
            const RgbFrame a = extractFrame(file, firstIndex, width_, height_);
            const RgbFrame b = extractFrame(file, secondIndex, width_, height_);
            QVERIFY(!a.bytes.isEmpty() && !b.bytes.isEmpty());

            // The picture's top-left corner lies at the hot spot's distance from the place.
            const QRect frameRect(0, 0, width_, height_);
            auto pictureAt = [&](const CursorSample &s) {
                return QRect(s.x - plan.hotX, height_ - s.y - plan.hotY, kPointerSize, kPointerSize) &
                       frameRect;
            };
            const QRect first = pictureAt(record.first);
            const QRect second = pictureAt(record.second);
            const int atFirst = changedPixels(a, b, first);
            const int atSecond = changedPixels(a, b, second);
            // The changes keep to the pictures' squares (give or take two pixels for the coding);
            // lossy coding may ring a little further within its blocks, and beyond them the
            // picture is the same.
            auto grown = [](const QRect &r, int by) { return r.adjusted(-by, -by, by, by); };
            const std::vector<QRect> squares{grown(first, 2), grown(second, 2)};
            const int blockMargin = 16;
            const int aroundFirst = changedPixels(a, b, grown(first, blockMargin) & frameRect, squares);
            const int aroundSecond = changedPixels(a, b, grown(second, blockMargin) & frameRect, squares);
            const int elsewhere =
                changedPixels(a, b, frameRect, {grown(first, blockMargin), grown(second, blockMargin)});
            const QByteArray counts = "take " + QByteArray::number(k + 1) + ": " +
                                      QByteArray::number(atFirst) + " and " + QByteArray::number(atSecond) +
                                      " pixels changed at the places, " + QByteArray::number(aroundFirst) +
                                      " and " + QByteArray::number(aroundSecond) + " around them, " +
                                      QByteArray::number(elsewhere) + " elsewhere";
            // And what changed is the pointer picture itself, its hot spot on the recorded place.
            const double firstShown = pointerPictureShown(a, first.topLeft(), plan.cursorId);
            const double secondShown = pointerPictureShown(b, second.topLeft(), plan.cursorId);
            qInfo().noquote() << counts << "; pointer picture shown" << firstShown << "and" << secondShown;
            QVERIFY2(atFirst >= 24 && atSecond >= 24, counts.constData());
            QVERIFY2(firstShown >= 0.75 && secondShown >= 0.75, counts.constData());
            QVERIFY2(aroundFirst <= kPointerSize && aroundSecond <= kPointerSize, counts.constData());
            QVERIFY2(elsewhere * 1000 <= width_ * height_, counts.constData());
        }
    }

    // Per take: silence under the title, then the 440 Hz tone of the microphone.
    void checkSound(const QString &file)
    {
        bool ok = false;
        const QByteArray pcm = runTool(
            "ffmpeg",
            {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}, ok);
        QVERIFY(ok);
        const std::int64_t margin = kSampleRate / 10;
        std::int64_t start = 0;
        for (std::size_t k = 0; k < takeCount(); ++k) {
            const Sequence &take = takeAt(k);
            const std::int64_t recorded = start + titleSamples(take);
            const std::int64_t end = recorded + recordedSamples(take);
            const QByteArray which = "take " + QByteArray::number(static_cast<qulonglong>(k + 1));

            const std::vector<int> title = leftChannel(pcm, start + margin, recorded - margin);
            QVERIFY2(!title.empty(), which + ": the sound ends before the title");
            QVERIFY2(peak(title) < 100,
                     which + ": title not silent, peak " + QByteArray::number(peak(title)));

            // The middle half of the recorded part, clear of the capture's start and end.
            const std::vector<int> tone =
                leftChannel(pcm, recorded + (end - recorded) / 4, end - (end - recorded) / 4);
            QVERIFY2(tone.size() > static_cast<std::size_t>(kSampleRate / 2),
                     which + ": the recorded sound is short");
            const double level = rms(tone);
            const double frequency = medianToneFrequency(tone);
            qInfo().noquote() << which << ": tone rms" << level << "at" << frequency << "Hz";
            QVERIFY2(level > 500, which + ": no tone, rms " + QByteArray::number(level));
            QVERIFY2(std::abs(frequency - 440.0) <= 10.0,
                     which + ": tone at " + QByteArray::number(frequency) + " Hz");
            start = end;
        }
    }

    // Every frame of the film against the source frame its take's journal makes it show, the
    // recorded pointer's square left out, and the title cards by their colour.
    void checkEveryFrame(const QString &file)
    {
        const EditorEngine &engine = editorEngine();
        QCOMPARE(engine.orientation, 0);
        std::vector<film_oracle::Take> takes;
        for (std::size_t k = 0; k < takeCount(); ++k)
            takes.push_back({&takeAt(k), kTakes[k].hotX, kTakes[k].hotY});
        std::string error;
        const film_oracle::DecodedVideo source =
            film_oracle::decodeFrames("ffmpeg", video_.toStdString(), width_, height_, &error);
        QVERIFY2(!source.frames.empty(), error.c_str());
        film_oracle::CompareOptions options;
        options.ignoredBottomRows = engine.signatureOn ? 16 : 0;
        const double likeness = film_oracle::smallestDifferenceBetweenFrames(source);
        QVERIFY2(likeness > 2 * options.sameFrameMeanDifference,
                 qPrintable(QString("two source frames differ by only %1 on the mean").arg(likeness)));
        const film_oracle::DecodedVideo film =
            film_oracle::decodeFrames("ffmpeg", file.toStdString(), width_, height_, &error);
        QVERIFY2(!film.frames.empty(), error.c_str());
        const std::vector<film_oracle::ExpectedFrame> expected = film_oracle::expectedFilm(
            takes, engine.outputFps.load(), width_, height_, static_cast<std::int64_t>(source.frames.size()));
        const std::vector<std::string> problems = film_oracle::compareFilm(expected, film, source, options);
        for (const std::string &problem : problems)
            qWarning().noquote() << QString::fromStdString(problem);
        QVERIFY2(problems.empty(), "the film is not what its journals show (the lines above)");
    }

    QTemporaryDir folder_;
    const OutputKind *output_ = &kOutputs[0];
    QString video_;
    int width_ = 0;
    int height_ = 0;
};

TVR_QTEST_MAIN(WholeRoadE2eTest)
#include "whole_road_e2e_test.moc"
