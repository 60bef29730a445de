// The editor on damaged and unusual videos, opened through its Open dialog, and renders whose
// file cannot be written, saved through its Save command: each gets its message, nothing hangs
// or crashes, and a failed render keeps every sequence for a second render that succeeds.
#include "editor_fixture.h"
#include "tests/support/bad_input_corpus.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "render/compression_dialog.h"
#include "sequences/sequence.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using bad_input::Input;

namespace {

enum class Opening {
    DialogRefuses, // the Open dialog itself takes no file that is not there
    NotFound,      // the probe fails: the box says why
    Opens,
};

// Queues the answers to an Open: the dialog chooses `path`, a box it or the shell shows in
// between is recorded and confirmed, a dialog still up after that is cancelled, and the fps
// dialog that follows a load is confirmed. The record keeps the first box.
std::shared_ptr<tvr_test::ModalRecord> answerOpen(const QString &path, Opening expected)
{
    tvr_test::onNextModal([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog != nullptr);
        tvr_test::chooseFile(dialog, path);
        // Accepted later from the event loop: a box it opens must find the answerer free, and a
        // dialog that refuses a missing file stays up for the answer that closes it.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    auto box = tvr_test::answerNextModal("OK");
    if (expected == Opening::DialogRefuses)
        tvr_test::onNextModal(
            [](QWidget *modal) { QTimer::singleShot(0, modal, [modal] { modal->close(); }); });
    return box;
}

// Without the capability to override folder modes on this thread, for a root test process:
// the writer opens its file on the thread that runs the graph, the user-interface thread.
class WithoutModeOverride {
public:
    WithoutModeOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        dropped_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutModeOverride()
    {
        if (dropped_)
            syscall(SYS_capset, &header_, saved_);
    }
    WithoutModeOverride(const WithoutModeOverride &) = delete;
    WithoutModeOverride &operator=(const WithoutModeOverride &) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// Files of the process may not grow past the limit, and writes past it fail with EFBIG as on a
// full disk, while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

// Queues the answers to a Save: the compression dialog takes MPEG-4 Part 2 and the preselected
// audio compressor, the save dialog `file`; a message box that ends the Save (over the progress
// dialog or instead of it) is recorded and confirmed. The record stays unseen when none came.
std::shared_ptr<tvr_test::ModalRecord> answerSave(const QString &file, const QString &fileType = QString())
{
    answerCompressionAndSaveDialogs("MPEG-4 Part 2", QString(), file, fileType);
    auto box = std::make_shared<tvr_test::ModalRecord>();
    tvr_test::onNextModal(
        [box](QWidget *modal) {
            const auto answer = [box](QWidget *shown) {
                *box = tvr_test::describeModal(shown);
                QTimer::singleShot(0, shown, [shown] { tvr_test::clickButton(shown, "OK"); });
            };
            if (qobject_cast<QMessageBox *>(modal) != nullptr) {
                answer(modal); // the render could not start
                return;
            }
            // The progress dialog: a box may come over it before it closes.
            auto *watch = new QTimer(modal);
            QObject::connect(watch, &QTimer::timeout, watch, [watch, answer] {
                if (auto *over = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    watch->stop();
                    answer(over);
                }
            });
            watch->start(20);
        },
        120000);
    return box;
}

bool fileExists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

class BadInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        corpus_ = std::make_unique<bad_input::Corpus>(folder_.filePath("corpus").toStdString());
        for (Input input : bad_input::allInputs())
            corpus_->path(input);
    }

    void init() { startTestEditor(); }
    void cleanup()
    {
        while (editorEngine().sequenceList.count() > 0)
            editorEngine().deleteSequence(0);
        tearDownTestEditor();
    }

    void eachInputOpensOrGetsItsMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("message"); // of the box that refuses the file
        const auto row = [this](Input input, Opening expected, QSize size = {}, const QString &message = {}) {
            QTest::newRow(bad_input::label(input)) << QString::fromStdString(corpus_->path(input))
                                                   << static_cast<int>(expected) << size << message;
        };
        const QString notAVideo("The file is not a video that can be opened.");
        // Qt's own box names the file it does not find.
        row(Input::Missing, Opening::DialogRefuses, {}, "absent.avi");
        row(Input::Empty, Opening::NotFound, {}, notAVideo);
        row(Input::TextNamedAvi, Opening::NotFound, {}, notAVideo);
        row(Input::SoundOnly, Opening::NotFound, {}, notAVideo);
        // Opening a FIFO would wait for a writer, with the whole interface frozen.
        const QString fifo = folder_.filePath("pipe.avi");
        QVERIFY(mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        QTest::newRow("FIFO") << fifo << static_cast<int>(Opening::NotFound) << QSize()
                              << QString("The file is not a regular file.");
        for (Input damaged : {Input::Cut10, Input::Cut50, Input::Cut90, Input::CorruptIndex})
            row(damaged, Opening::Opens, {160, 120});
        row(Input::VideoOnly, Opening::Opens, {160, 120});
        row(Input::VariableRate, Opening::Opens, {160, 120});
        row(Input::OnePixel, Opening::Opens, {1, 1});
        row(Input::Uhd, Opening::Opens, {4096, 2160});
        row(Input::OddSize, Opening::Opens, {321, 239});
        row(Input::NonAsciiPath, Opening::Opens, {160, 120});
        // A whole video at a path that does not fit the program's path buffer.
        const QString deep =
            folder_.filePath(QString(130, QLatin1Char('a')) + "/" + QString(130, QLatin1Char('b')));
        QDir().mkpath(deep);
        QFile::copy(QString::fromStdString(corpus_->wholeAvi()), deep + "/video.avi");
        QTest::newRow("path longer than 259 bytes")
            << deep + "/video.avi" << static_cast<int>(Opening::DialogRefuses) << QSize()
            << QString("The path of the chosen file is longer than 259 characters.");
    }

    // A file that opens plays to its end and back to its start on Stop, however much of it can
    // be decoded; one that cannot gets its message and leaves the editor without a video.
    void eachInputOpensOrGetsItsMessage()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        QFETCH(QSize, size);
        QFETCH(QString, message);
        const auto outcome = static_cast<Opening>(expected);

        const std::shared_ptr<tvr_test::ModalRecord> box = answerOpen(path, outcome);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(100);
        EditorEngine &engine = editorEngine();
        switch (outcome) {
        case Opening::DialogRefuses:
            QVERIFY(box->seen);
            QVERIFY2(box->text.contains(message), qPrintable(box->text));
            QVERIFY(!shellState().videoOpened);
            break;
        case Opening::NotFound:
            QVERIFY(box->seen);
            QCOMPARE(box->title, QString("Open File"));
            QCOMPARE(box->text, message);
            QVERIFY(!shellState().videoOpened);
            QVERIFY(engine.playbackThread == nullptr);
            break;
        case Opening::Opens: {
            // The box answered here is the fps dialog's: no error came before it.
            QVERIFY(box->seen);
            QCOMPARE(box->title, QString("Video fps config"));
            QVERIFY(shellState().videoOpened);
            QCOMPARE(QString::fromUtf8(engine.videoPath.data()), path);
            QCOMPARE(QSize(engine.videoWidth, engine.videoHeight), size);
            QVERIFY(engine.frameCount > 0);
            // As fast as the player goes, for long enough to run past any damage and the end.
            engine.setFrameRate(50);
            platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
            pumpEvents(1500);
            QVERIFY(engine.currentFrame.load() <= static_cast<std::uint32_t>(engine.frameCount));
            platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_STOP, 0);
            pumpEvents(300);
            // Stop rewinds to the first frame and pauses there.
            QCOMPARE(engine.currentFrame.load(), 0u);
            QCOMPARE(engine.playerState.load(), PS_PAUSE);
            break;
        }
        }
        QVERIFY(tvr_test::allModalsAnswered());
    }

    void aFilmOfAnUnusualSizeRendersWhole_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1 x 1") << static_cast<int>(Input::OnePixel) << QSize(1, 1);
        QTest::newRow("321 x 239") << static_cast<int>(Input::OddSize) << QSize(321, 239);
        QTest::newRow("4096 x 2160") << static_cast<int>(Input::Uhd) << QSize(4096, 2160);
        QTest::newRow("variable frame rate") << static_cast<int>(Input::VariableRate) << QSize(160, 120);
    }

    // The output frame takes the video's size, whatever it is, and the render writes every
    // sample of it.
    void aFilmOfAnUnusualSizeRendersWhole()
    {
        QFETCH(int, input);
        QFETCH(QSize, size);
        openVideo(corpus_->path(static_cast<Input>(input)));
        const std::int64_t frames = std::min<std::int64_t>(editorEngine().frameCount - 1, 10);
        addSequence(1, 0, frames, "Take");
        const QString file = folder_.filePath("unusual.avi");
        QFile::remove(file);
        const std::shared_ptr<tvr_test::ModalRecord> none = answerSave(file);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        pumpEvents(100);
        QVERIFY2(!none->seen, qPrintable(none->text));
        expectWholeFilm(file, size);
    }

    void aRenderThatCannotWriteFailsAndKeepsTheSequences_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<int>("fileSizeLimit");
        QTest::addColumn<QString>("message");
        const QString readOnly = folder_.filePath("read-only");
        const QString noStart(
            "Could not start compression, \n please choose an other compressor combination.");
        const auto fullDisk = [](const QString &file) {
            return "Could not write the file " + file +
                   ":\nthe disk is full.\nThe render has been stopped and the incomplete file deleted.";
        };
        QTest::newRow("read-only folder") << readOnly + "/film.avi" << QString() << -1 << noStart;
        QTest::newRow("read-only folder, MP4") << readOnly + "/film.mp4"
                                               << "MP4 (*.mp4)" << -1 << noStart;
        const QString full = folder_.filePath("full.avi");
        QTest::newRow("full disk") << full << QString() << 64 * 1024 << fullDisk(full);
        const QString fullMp4 = folder_.filePath("full.mp4");
        QTest::newRow("full disk, MP4") << fullMp4 << "MP4 (*.mp4)" << 64 * 1024 << fullDisk(fullMp4);
        const QString fullMkv = folder_.filePath("full.mkv");
        QTest::newRow("full disk, Matroska")
            << fullMkv << "Matroska (*.mkv)" << 64 * 1024 << fullDisk(fullMkv);
        // Each name fits the file system; the whole path does not fit the render request.
        const QString deep =
            folder_.filePath(QString(120, QLatin1Char('d')) + "/" + QString(120, QLatin1Char('e')));
        QDir().mkpath(deep);
        QTest::newRow("path too long")
            << deep + "/film.avi" << QString() << -1
            << QString("The file name is too long: it may have at most 254 bytes.");
    }

    // What the user recorded survives a render that fails, and a second render to a folder with
    // spaces and accents in its name writes the whole film.
    void aRenderThatCannotWriteFailsAndKeepsTheSequences()
    {
        QFETCH(QString, file);
        QFETCH(QString, fileType);
        QFETCH(int, fileSizeLimit);
        QFETCH(QString, message);
        const QString readOnly = folder_.filePath("read-only");
        QVERIFY(QDir().mkpath(readOnly));
        QCOMPARE(::chmod(readOnly.toUtf8().constData(), 0555), 0);
        openVideo(corpus_->wholeAvi());
        EditorEngine &engine = editorEngine();
        addSequence(1, 0, 20, "First take");
        addSequence(1, 5, 10, "Second take");

        std::shared_ptr<tvr_test::ModalRecord> box;
        {
            WithoutModeOverride noOverride;
            const int probe = ::open((readOnly + "/probe").toUtf8().constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY2(probe < 0, "the read-only folder takes files");
            std::unique_ptr<FileSizeLimit> limit;
            if (fileSizeLimit > 0)
                limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(fileSizeLimit));
            box = answerSave(file, fileType);
            platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        }
        pumpEvents(100);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Error"));
        QCOMPARE(box->text, message);
        QVERIFY2(!fileExists(file.toStdString()), "a failed render left its file");
        QCOMPARE(engine.sequenceList.count(), 2);
        QCOMPARE(shellWindows().sequenceList->rowCount(), 2);
        QVERIFY(engine.compressionGraph == nullptr);
        QVERIFY(engine.displayGraph != nullptr);

        const QString again = folder_.filePath("dossier de sortie été/film réussi.avi");
        QVERIFY(QDir().mkpath(QFileInfo(again).path()));
        QFile::remove(again);
        const std::shared_ptr<tvr_test::ModalRecord> none = answerSave(again);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        pumpEvents(100);
        QVERIFY2(!none->seen, qPrintable(none->text));
        expectWholeFilm(again, QSize(160, 120));
        ::chmod(readOnly.toUtf8().constData(), 0755);
    }

private:
    void openVideo(const std::string &path)
    {
        answerOpen(QString::fromStdString(path), Opening::Opens);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(100);
        QVERIFY(shellState().videoOpened);
    }

    // Every sample the render counted is in the file, which ffprobe reads to its end.
    static void expectWholeFilm(const QString &file, QSize size)
    {
        const bad_input::Probe written = bad_input::probeVideo(file.toStdString());
        QCOMPARE(QString::fromStdString(written.errors), QString());
        QCOMPARE(written.frames, editorEngine().videoFramesTotal);
        QCOMPARE(QSize(written.width, written.height), size);
    }

    // A finished sequence as a recording leaves it, with its row in the list.
    void addSequence(std::int32_t titleSeconds, std::int64_t startFrame, std::int64_t frames,
                     const char *title)
    {
        EditorEngine &engine = editorEngine();
        auto sequence = std::make_unique<Sequence>();
        sequence->open(startFrame, static_cast<std::int32_t>(engine.outputFps.load()),
                       engine.sequenceList.count() + 1, title, 0);
        sequence->titleSeconds = titleSeconds;
        sequence->close(startFrame + frames, frames);
        engine.sequenceList.append(std::move(sequence));
        addSequenceRow(title, shellWindows().sequenceList->rowCount());
    }

    QTemporaryDir folder_;
    std::unique_ptr<bad_input::Corpus> corpus_;
};

TVR_QTEST_MAIN(BadInputTest)
#include "bad_input_test.moc"
