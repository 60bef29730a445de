// The converter's windows under the offscreen platform: the main window's states, the
// compressor dialog, conversions with their dialogs and messages, stopping and starting again,
// and the warning for a source whose length is unknown (also from the command line).
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "converter/command_line.h"
#include "converter/compressor_choice_dialog.h"
#include "converter/converter_window.h"
#include "converter_checks.h"
#include "media_fixtures.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/filter_graph.h"
#include "platform/kernel/event.h"
#include "platform/ui/control_id.h"
#include "platform/ui/progress_bar.h"
#include "test_kit.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

namespace {

using namespace converter_test;

// Upper bound in milliseconds for waits that span a whole conversion. The waits return as soon as
// their condition holds, so a large value costs time only when a test fails.
constexpr int kConversionMs = 60000;

// A source of kFrames pictures that answers no seeking, so nothing upstream of the multiplexer
// knows the film's length, and that holds its first picture until `gGate` is set: until then
// the multiplexer has written nothing and its duration reads 0.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 20;
// In REFERENCE_TIME's units of 100 ns, so 400000 is 40 ms, or 25 pictures a second; the 20
// pictures last 0.8 s.
constexpr REFERENCE_TIME kFrameHns = 400000;
// Shared between the source's fill routine and the tests. Both unknown-length tests reset it
// before converting, so that a set() from an earlier test cannot let the first picture through
// early.
platform::Event gGate(true, false);

// Takes the place of the graph's source filter for the unknown-length tests. The path argument is
// ignored, so the conversion can be given any file name and still receives the generated pictures.
HRESULT makeUnmeasuredSource(LPCWSTR, IBaseFilter **filter)
{
    const auto type = test_kit::rgb32Type(kWidth, kHeight);
    // The counter lives inside the closure, hence `mutable`: each source made here starts again at
    // picture 0 and counts its own pictures.
    auto fill = [sent = 0](IMediaSample *sample, int) mutable -> HRESULT {
        // Only the first picture waits at the gate. The wait is bounded, so a run whose warning
        // never appears ends with an error instead of blocking.
        if (sent == 0 && !gGate.wait(20000))
            return E_FAIL;
        // Pictures 0 to 19 are delivered, and the next request gets S_FALSE as the end of the
        // stream.
        if (sent >= kFrames)
            return S_FALSE;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        // The pattern shifts by 11 from one picture to the next, so successive pictures differ.
        // The cast keeps the low 8 bits: byte 100 of picture 2 is 300 + 22 = 322, stored as 66.
        for (int i = 0; i < kWidth * kHeight * 4; ++i)
            data[i] = static_cast<BYTE>(i * 3 + sent * 11);
        sample->SetActualDataLength(kWidth * kHeight * 4);
        // Times follow on without gaps: picture 3 runs from 1200000 to 1600000, and the last one,
        // 19, ends at 8000000.
        REFERENCE_TIME start = sent * kFrameHns;
        REFERENCE_TIME end = start + kFrameHns;
        sample->SetTime(&start, &end);
        // Each picture is uncompressed and stands alone, so each one is a sync point.
        sample->SetSyncPoint(TRUE);
        ++sent;
        return S_OK;
    };
    // The local pointer gives up its reference when the function returns; the AddRef below is the
    // one the caller receives and has to release.
    ComPtr<test_kit::StreamingSource> source =
        test_kit::StreamingSource::create({{u"Video", &type->get(), kWidth * kHeight * 4, fill}});
    *filter = source->asFilter();
    (*filter)->AddRef();
    return S_OK;
}

// The answers to the dialogs of one conversion, queued in the order they come.
void answerOpenDialog(const std::string &input)
{
    // The handler runs later, when the dialog opens, so it captures its own copy of the path. A
    // failed check inside it returns from the handler only, before the dialog is accepted.
    tvr_test::onNextModal([input](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open Media File..."));
        QCOMPARE(dialog->nameFilters(), (QStringList{"Video Files (*.avi; *.qt; *.mov; *.mpg; *.mpeg; *.m1v)",
                                                     "WMT Files (*.asf; *.wma; *.wmv)"}));
        tvr_test::acceptFileDialog(dialog, QString::fromStdString(input));
    });
}

void answerCompressorDialog(const QString &compressor)
{
    tvr_test::onNextModal([compressor](QWidget *modal) {
        auto *dialog = qobject_cast<CompressorChoiceDialog *>(modal);
        QVERIFY(dialog != nullptr);
        // findText gives -1 for a name that is not in the list, which clears the selection instead
        // of choosing a compressor.
        dialog->list()->setCurrentIndex(dialog->list()->findText(compressor));
        QVERIFY(tvr_test::clickButton(dialog, "OK"));
    });
}

// Answers the save dialog with `output` in the file type `type` (the one it opens with when
// empty).
void answerSaveDialog(const std::string &output, const QString &type = QString())
{
    // The filters are checked as the dialog opened, with AVI selected, before another type is
    // chosen. Callers may pass a name without an extension; the tests then look for it with the
    // extension of the chosen type.
    tvr_test::onNextModal([output, type](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), (QStringList{"AVI (*.avi)", "MP4 (*.mp4)", "Matroska (*.mkv)"}));
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("AVI (*.avi)"));
        if (!type.isEmpty())
            dialog->selectNameFilter(type);
        tvr_test::acceptFileDialog(dialog, QString::fromStdString(output));
    });
}

// The tests read the window's state from this text: "Convert File" when idle, "Stop Compression"
// during a run and until the worker's end message has arrived.
QString buttonText(ConverterWindow &window)
{
    return qobject_cast<QPushButton *>(platform::findControl(&window, IDC_CONVERT_BUTTON))->text();
}

// isVisible is true only when the window itself is shown too, so tests call show() before relying
// on the answer.
bool shown(ConverterWindow &window, int id) { return platform::findControl(&window, id)->isVisible(); }

platform::ProgressBar *bar(ConverterWindow &window)
{
    return qobject_cast<platform::ProgressBar *>(platform::findControl(&window, IDC_CONVERT_PROGRESS));
}

// The three dialogs run inside this click, so their answers must be queued beforehand. When it
// returns, the conversion has started, been given up or, during a run, been told to stop.
void clickConvert(ConverterWindow &window)
{
    QTest::mouseClick(platform::findControl(&window, IDC_CONVERT_BUTTON), Qt::LeftButton);
}

// Gives an empty string when the file cannot be opened, so it can be polled while another writer
// is still filling the file.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Idle again: the worker's end message has arrived.
bool waitIdle(ConverterWindow &window)
{
    // Both conditions are needed: after a stop, converting() is already false while the button
    // still reads "Stop Compression".
    return QTest::qWaitFor([&] { return !window.converting() && buttonText(window) == "Convert File"; },
                           kConversionMs);
}

} // namespace

// Each test builds its own window and queues the answers to its dialogs before clicking. The queue
// and the graph's filter override outlive a single test, so init() and cleanup() guard them
// between tests.
class ConverterWindowTest : public QObject {
    Q_OBJECT

private slots:
    // An answer left over from an earlier test would be handed to the wrong dialog in the next
    // one.
    void init() { QVERIFY(tvr_test::allModalsAnswered()); }
    // Runs after a failed test as well, so the unmeasured source cannot leak into later
    // conversions.
    void cleanup() { platform::clearGraphFilterOverride(); }

    void opensIdleAtItsPlace()
    {
        ConverterWindow window;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("AVI Converter"));
        QCOMPARE(window.pos(), QPoint(300, 100));
        QCOMPARE(buttonText(window), QStringLiteral("Convert File"));
        QCOMPARE(qobject_cast<QPushButton *>(platform::findControl(&window, IDC_CLOSE_BUTTON))->text(),
                 QStringLiteral("Close"));
        QVERIFY(qobject_cast<QPushButton *>(platform::findControl(&window, IDC_CLOSE_BUTTON))->isDefault());
        QCOMPARE(qobject_cast<QLabel *>(platform::findControl(&window, IDC_CONVERTING_LABEL))->text(),
                 QStringLiteral("Converting :"));
        // The label already carries its text while idle; only its visibility changes with a
        // conversion.
        QVERIFY(!shown(window, IDC_CONVERTING_LABEL));
        QCOMPARE(qobject_cast<QLabel *>(platform::findControl(&window, IDC_CONVERTED_FILE))->text(),
                 QString());
        QCOMPARE(bar(window)->minimum(), 0);
        QCOMPARE(bar(window)->maximum(), 100);
        QCOMPARE(bar(window)->value(), 0);
    }

    void closeEndsWithOneAndTheCloseBoxWithZero()
    {
        {
            ConverterWindow window;
            // exec() blocks in its own event loop, so the click is scheduled beforehand and fires
            // from inside that loop.
            QTimer::singleShot(0, &window, [&] { QVERIFY(tvr_test::clickButton(&window, "Close")); });
            QCOMPARE(window.exec(), 1);
        }
        ConverterWindow window;
        QTimer::singleShot(0, &window, [&] { window.close(); });
        QCOMPARE(window.exec(), 0);
    }

    void compressorDialogListsTheWholeCategoryWithTheFirstSelected()
    {
        // The expected names come from the encoder catalogue at run time, not from a fixed list,
        // and are compared in order as well as in content.
        QStringList expected;
        for (const platform::EncoderEntry &entry : platform::availableEncoders(platform::EncoderKind::Video))
            expected << QString::fromStdString(entry.friendlyName);
        // The last part selects index 2, which needs at least three entries.
        QVERIFY(expected.size() > 2);

        ConversionJob job;
        // A marker value: finding it unchanged after Cancel proves that the dialog wrote nothing
        // into the job.
        setJobText(job.compressorName, "untouched");
        {
            CompressorChoiceDialog dialog(job, nullptr);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
            QCOMPARE(
                qobject_cast<QLabel *>(platform::findControl(&dialog, IDC_VIDEO_COMPRESSOR_LABEL))->text(),
                QStringLiteral("Video Compression :"));
            QStringList listed;
            for (int i = 0; i < dialog.list()->count(); ++i)
                listed << dialog.list()->itemText(i);
            QCOMPARE(listed, expected);
            QCOMPARE(dialog.list()->currentIndex(), 0);
            QTimer::singleShot(0, &dialog, [&] { QVERIFY(tvr_test::clickButton(&dialog, "Cancel")); });
            QCOMPARE(dialog.exec(), 0);
            QCOMPARE(QString(job.compressorName), QStringLiteral("untouched"));
        }
        CompressorChoiceDialog dialog(job, nullptr);
        // An entry other than the preselected first one, so the check can tell the user's choice
        // from the default.
        dialog.list()->setCurrentIndex(2);
        QTimer::singleShot(0, &dialog, [&] { QVERIFY(tvr_test::clickButton(&dialog, "OK")); });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(QString(job.compressorName), expected[2]);
    }

    void convertsAndShowsTheFileMeanwhile()
    {
        const SourceCase source = sourceCases().back();
        const std::string output = outputPath("window-plain");
        ConverterWindow window;
        window.show();
        answerOpenDialog(source.path);
        answerCompressorDialog("MPEG-4 Part 2");
        answerSaveDialog(output);
        clickConvert(window);
        // True as soon as the click returns, while the work goes on elsewhere; the checks up to
        // waitIdle look at the window during the run.
        QVERIFY(window.converting());
        QCOMPARE(buttonText(window), QStringLiteral("Stop Compression"));
        QVERIFY(shown(window, IDC_CONVERTING_LABEL) && shown(window, IDC_CONVERTED_FILE));
        // Only the file name is shown, without its directory.
        QCOMPARE(qobject_cast<QLabel *>(platform::findControl(&window, IDC_CONVERTED_FILE))->text(),
                 QString::fromStdString(std::filesystem::path(source.path).filename().string()));

        QVERIFY(waitIdle(window));
        QVERIFY(!shown(window, IDC_CONVERTING_LABEL) && !shown(window, IDC_CONVERTED_FILE));
        QCOMPARE(bar(window)->value(), 0);
        // An empty text from checkConverted means success; comparing it as a string prints the
        // reason when it is not. The output was named without an extension, so ".avi" comes from
        // the chosen type.
        QCOMPARE(QString::fromStdString(checkConverted(source.path, output + ".avi")), QString());
        QVERIFY(tvr_test::allModalsAnswered());
    }

    // The file type chosen is the container; a compressor it cannot take (chosen before the
    // file) gives way to the container's default.
    void convertsIntoTheChosenFileType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("compressor");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("videoCodec");
        QTest::newRow("MP4 keeps MPEG-4") << "MP4 (*.mp4)"
                                          << "MPEG-4 Part 2"
                                          << ".mp4"
                                          << "mpeg4";
        QTest::newRow("MP4 refuses Video 1") << "MP4 (*.mp4)"
                                             << "Microsoft Video 1"
                                             << ".mp4"
                                             << "h264";
        QTest::newRow("Matroska refuses Video 1") << "Matroska (*.mkv)"
                                                  << "Microsoft Video 1"
                                                  << ".mkv"
                                                  << "h264";
    }

    void convertsIntoTheChosenFileType()
    {
        QFETCH(QString, type);
        QFETCH(QString, compressor);
        QFETCH(QString, extension);
        QFETCH(QString, videoCodec);
        const SourceCase source = sourceCases().back();
        const std::string output = outputPath("window-type");
        const std::string written = output + extension.toStdString();
        // The rows share one base name, and both MP4 rows write the same file. Without the
        // removal, a failed second row could be judged by the first row's film.
        std::remove(written.c_str());
        ConverterWindow window;
        window.show();
        answerOpenDialog(source.path);
        answerCompressorDialog(compressor);
        answerSaveDialog(output, type);
        clickConvert(window);
        QVERIFY(waitIdle(window));
        QCOMPARE(QString::fromStdString(probeStream(written, "v:0", "codec_name")), videoCodec);
        // Equal counts show that no picture was lost or added, whichever codec was used in the
        // end.
        QCOMPARE(decodedFrames(written), decodedFrames(source.path));
        QVERIFY(tvr_test::allModalsAnswered());
    }

    void failuresShowTheirMessage_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("compressor");
        QTest::addColumn<QString>("message");
        // Both rows pass all three dialogs first, so the message is the fourth modal. The rows
        // differ in where the run fails: at opening the source, or at the compressor.
        QTest::newRow("not a media file") << QString::fromStdString(notMediaSource()) << "MPEG-4 Part 2"
                                          << "Could not open the file.";
        QTest::newRow("frames the compressor refuses")
            << QString::fromStdString(oddSizeSource()) << "Microsoft Video 1"
            << "Could not use this compressor filter.";
    }

    void failuresShowTheirMessage()
    {
        QFETCH(QString, input);
        QFETCH(QString, compressor);
        QFETCH(QString, message);
        ConverterWindow window;
        window.show();
        answerOpenDialog(input.toStdString());
        answerCompressorDialog(compressor);
        answerSaveDialog(outputPath("window-failure"));
        // Queued after the three dialogs and given the long limit, because the error may come well
        // after the click has returned.
        const std::shared_ptr<tvr_test::ModalRecord> box = tvr_test::answerNextModal("OK", kConversionMs);
        clickConvert(window);
        // A failed conversion must also bring the window back to idle, ready for another start.
        QVERIFY(waitIdle(window));
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("Error"));
        QCOMPARE(box->text, message);
        QCOMPARE(box->iconKind, QStringLiteral("critical"));
        QCOMPARE(box->buttons, QStringList{"OK"});
    }

    void cancelledSaveDialogEndsSilently()
    {
        ConverterWindow window;
        window.show();
        answerOpenDialog(sourceCases().front().path);
        answerCompressorDialog("MPEG-4 Part 2");
        const std::shared_ptr<tvr_test::ModalRecord> save = tvr_test::answerNextModal("Cancel");
        clickConvert(window);
        QVERIFY(waitIdle(window));
        QVERIFY(save->seen);
        // Gives a late message box time to appear; checking at once could pass before it opened.
        QTest::qWait(200);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // Stop half-way, then start again before the first worker has reported its end.
    void stopLeavesAPartlyWrittenFileAndConvertStartsAgain()
    {
        const std::string longInput = longSource();
        // This name already ends in ".avi" and is used as it stands, because the handler below
        // looks for exactly this file during the run.
        const std::string stopped = outputPath("window-stopped") + ".avi";
        const SourceCase again = sourceCases().front();
        const std::string second = outputPath("window-again");
        ConverterWindow window;
        window.show();
        answerOpenDialog(longInput);
        answerCompressorDialog("MPEG-4 Part 2");
        answerSaveDialog(stopped);
        // Stopped at the bar's first step, from the event loop's next turn: a test thread polling the
        // bar could miss the whole run on a busy machine, where a conversion lasts a second or two.
        bool stopClicked = false;
        // Starts as true, so the check after the run passes only if the handler really looked for
        // the file.
        bool nameWhileRunning = true;
        const auto firstStep = connect(bar(window), &QProgressBar::valueChanged, &window, [&](int value) {
            if (value <= 0 || stopClicked)
                return;
            stopClicked = true;
            // The film takes its name only when the run ends: until then the bar shows that it runs.
            nameWhileRunning = std::filesystem::exists(stopped);
            QTimer::singleShot(0, &window, [&] { clickConvert(window); }); // "Stop Compression"
        });
        clickConvert(window);
        // Waits for converting() alone, not for waitIdle: the second start has to come before the
        // first worker's end message restores the button.
        QVERIFY(QTest::qWaitFor([&] { return stopClicked && !window.converting(); }, kConversionMs));
        disconnect(firstStep);
        QVERIFY(!nameWhileRunning);
        QVERIFY(!window.converting());
        QVERIFY(!shown(window, IDC_CONVERTING_LABEL) && !shown(window, IDC_CONVERTED_FILE));
        // The old text proves that the first worker has not reported its end yet, which is the
        // state this test is about.
        QCOMPARE(buttonText(window), QStringLiteral("Stop Compression"));

        answerOpenDialog(again.path);
        answerCompressorDialog("MPEG-4 Part 2");
        answerSaveDialog(second);
        clickConvert(window); // the idle button, whatever its text
        QVERIFY(window.converting());
        QVERIFY(waitIdle(window));
        // The idle window says nothing certain about the stopped worker. Its film gets its name
        // only when its run ends, so the frames are counted after the workers have finished.
        QVERIFY(QTest::qWaitFor([&] { return !window.workersRunning(); }, kConversionMs));

        const long long written = decodedFrames(stopped);
        // A partly written film must be readable and hold at least one frame, yet fewer than its
        // source.
        QVERIFY2(written > 0 && written < decodedFrames(longInput), std::to_string(written).c_str());
        QCOMPARE(QString::fromStdString(checkConverted(again.path, second + ".avi")), QString());
    }

    void unknownLengthWarnsOnceAndConvertsAnyway()
    {
        // Starts from a copy of the current set and replaces only the source, so the rest of the
        // graph is the usual one.
        platform::GraphFilterSet filters = platform::graphFilters();
        filters.source = &makeUnmeasuredSource;
        platform::overrideGraphFilters(filters);
        gGate.reset();
        const std::string output = outputPath("window-unmeasured");
        ConverterWindow window;
        window.show();
        // Collects each value the bar reports, since a short step could be missed by looking at
        // the bar from time to time.
        std::set<int> values;
        connect(bar(window), &QProgressBar::valueChanged, &window, [&](int value) { values.insert(value); });
        answerOpenDialog(sourceCases().front().path); // any existing file: the override reads none
        answerCompressorDialog("MPEG-4 Part 2");
        answerSaveDialog(output);
        auto warning = std::make_shared<tvr_test::ModalRecord>();
        tvr_test::onNextModal(
            [warning](QWidget *box) {
                *warning = tvr_test::describeModal(box);
                // The first picture is let through only once the warning is on screen, so the
                // length was still unknown when the window looked. The box is described before the
                // click, which closes it.
                gGate.set();
                QVERIFY(tvr_test::clickButton(box, "OK"));
            },
            kConversionMs);
        clickConvert(window);
        QVERIFY(waitIdle(window));
        QVERIFY(warning->seen);
        QCOMPARE(warning->title, QStringLiteral("Warning"));
        QCOMPARE(warning->text, QStringLiteral("The compression progression is not available."));
        QCOMPARE(warning->iconKind, QStringLiteral("warning"));
        // A second warning would have no answer queued and would still be open as the active modal
        // after this pause.
        QTest::qWait(200);
        QVERIFY(QApplication::activeModalWidget() == nullptr); // once
        QCOMPARE(decodedFrames(output + ".avi"), static_cast<long long>(kFrames));
        // Only the common end's step moves the bar; every slice reports 0.
        values.erase(0);
        // The bar either never left 0 or showed just one other value, its own step; any other
        // value would mean that progress was made up from an unknown length.
        QVERIFY(values.empty() || values == std::set<int>{bar(window)->step()});
    }

    void unknownLengthWarnsOnTheCommandLineToo()
    {
        platform::GraphFilterSet filters = platform::graphFilters();
        filters.source = &makeUnmeasuredSource;
        platform::overrideGraphFilters(filters);
        gGate.reset();
        const std::string output = outputPath("cli-unmeasured");
        const std::string errors = media_test::fixtureDir() + "/cli-unmeasured-stderr.txt";

        // Text still buffered from before belongs to the real stderr and must leave before the
        // descriptor is switched.
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        std::FILE *file = std::fopen(errors.c_str(), "w");
        QVERIFY(file != nullptr);
        // Redirects the descriptor itself, so output is caught whether it comes through C stdio,
        // C++ streams or a library.
        dup2(fileno(file), STDERR_FILENO);
        const std::string warning = "Warning: The compression progression is not available.";
        std::atomic<bool> done{false};
        // runCommandLine blocks this thread, so a second one watches the file and opens the gate
        // when the warning shows up. If the run ends without a warning, `done` ends the loop and
        // join() still returns.
        std::thread opener([&] {
            while (!done.load() && fileText(errors).find(warning) == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gGate.set();
        });
        const int code = runCommandLine({"--input", sourceCases().front().path, "--output", output});
        done = true;
        opener.join();
        // Whatever is still buffered has to reach the file before descriptor 2 points to the
        // original stderr again.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::fclose(file);

        const std::string printed = fileText(errors);
        // The warning does not count as a failure: the exit code stays 0 and all 20 pictures are
        // in the film.
        QCOMPARE(code, 0);
        QVERIFY2(printed.find(warning) != std::string::npos, printed.c_str());
        QCOMPARE(decodedFrames(output + ".avi"), static_cast<long long>(kFrames));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included here
// for its slots to be found and linked.
TVR_QTEST_MAIN(ConverterWindowTest)
#include "converter_window_test.moc"
