// Open Project against damaged projects and videos that moved or changed: each refusal is told
// with a message naming its cause and leaves the open session as it was; a video that moved is
// located, a missing sound track kept silent on request. Save Project refuses a folder that holds
// something else. The videos are made with the ffmpeg command.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/crash_recovery.h"
#include "app/project_commands.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "platform/kernel/temp_directory.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "sequences/pointer_pictures.h"
#include "sequences/project_folder.h"
#include "sequences/project_json.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Builds a finished take without recording anything. open() and close() leave two journal entries,
// so journal.back() is journal[1], the one the "frame past the end" case alters. The default
// pointer picture and font keep the take independent of any dialog.
Sequence aTake(std::int32_t number, const char *title)
{
    Sequence s;
    s.titleSeconds = 1;
    s.fontChoice = initialFontChoice();
    s.open(3, 7, number, title, kPointerChoices[0] + kCursorIdOffset);
    s.close(23, 20);
    // One pointer sample for each of the 20 frames given to close(), so the track and the take
    // agree in length.
    s.cursorTrack.assign(20, CursorSample{10, 10});
    return s;
}

// One way to spoil a project and what the user then meets. The damage goes either into the files
// on disk or into the Project values; writeProject() treats the two differently.
struct Damage {
    const char *name;
    std::function<void(const fs::path &project, Project &p)> make; // alters the project or its folder
    std::vector<QString> answers;                                  // to the boxes and dialogs in order
    const char *message;                                           // part of the last box's text
};

} // namespace

// The two videos are made once and shared, while each test gets its own editor from init().
// Answers to boxes and dialogs are queued before the action that opens them, because that action
// returns only after they are closed; allModalsAnswered() then shows that the expected ones really
// came up.
class ProjectCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        // With 60 frames the valid frame numbers are 0 to 59, which makes 60 the first one past
        // the end. short.avi has half as many, so its fingerprint cannot match this one.
        video_ = folder_.filePath("clip.avi");
        QVERIFY(makeTestVideo(video_, 60));
        QVERIFY(makeTestVideo(folder_.filePath("short.avi"), 30));
    }

    void init() { QVERIFY(startActiveTestEditor()); }
    void cleanup() { tearDownRecordingEditor(); }

    void refusedProjectsChangeNothing()
    {
        // A good project opens first, without any question: the session the refusals must keep.
        const fs::path good = writeProject("good", [](const fs::path &, Project &) {});
        tvr_test::onNextModal([good](QWidget *modal) {
            // The dialog picks the project.json inside the folder, whereas openProjectFolder(),
            // used further down, takes the folder itself.
            tvr_test::acceptFileDialog(modal, QString::fromStdString((good / kProjectFileName).string()));
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN_PROJECT, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(shellState().videoOpened);
        QCOMPARE(shellWindows().sequenceList->rowCount(), 2);
        QCOMPARE(editorEngine().sequenceList.at(1).title, std::string("Second"));
        QCOMPARE(editorEngine().outputFps.load(), 6.0f);
        QCOMPARE(editorEngine().chosenFps.load(), 3);
        // The picture is turned and signed as the project says, not as the Open dialog left it.
        QCOMPARE(editorEngine().orientation, OR_ROT90CCW);
        QVERIFY(editorEngine().signatureOn);
        // The expected size comes from the unturned 320 by 240 picture with the project's
        // orientation and signature, so a frame size left over from before the project was applied
        // would show here.
        const FrameSize turned = outputFrameSize(OR_ROT90CCW, true, 320, 240);
        QCOMPARE(editorEngine().frameWidth, turned.width);
        QCOMPARE(editorEngine().frameHeight, turned.height);

        // Only the last case has a sound project and reaches the question about destroying the
        // open sequences. The others must stop earlier, as no answer to that question is queued
        // for them.
        const std::vector<Damage> cases{
            {"not JSON",
             [](const fs::path &f, Project &) { std::ofstream(f / kProjectFileName) << "{\"format\": 1,"; },
             {"OK"},
             "not valid JSON"},
            {"newer format",
             [](const fs::path &f, Project &) { std::ofstream(f / kProjectFileName) << "{\"format\": 3}"; },
             {"OK"},
             "newer version of the editor (format 3)"},
            {"frame past the end",
             [](const fs::path &, Project &p) { p.takes[0].sequence.journal.back().videoFrame = 60; },
             {"OK"},
             "journal[1].videoFrame is 60"},
            {"no folder", [](const fs::path &f, Project &) { fs::remove_all(f); }, {"OK"}, "does not exist"},
            {"video moved, not located",
             [](const fs::path &, Project &p) { p.videoPath += ".moved"; },
             {"Cancel"},
             "is not there"},
            {"video moved, another located",
             [this](const fs::path &, Project &p) { p.videoPath += ".moved"; },
             {"OK", folder_.filePath("short.avi"), "OK"},
             "its frame count is 30 instead of 60"},
            {"video differs, not located",
             [this](const fs::path &, Project &p) {
                 // The fingerprint was read from clip.avi before this runs and is left alone. The
                 // file is therefore found, but its 30 frames contradict the stored 60.
                 p.videoPath = folder_.filePath("short.avi").toStdString();
             },
             {"Cancel"},
             "its frame count is 30 instead of 60"},
            {"track missing, not kept silent",
             [](const fs::path &f, Project &) { fs::remove(f / "SoundTrack1.avi"); },
             {"Cancel"},
             "SoundTrack1.avi of sequence 1 (\"First\") is missing"},
            {"sequences kept",
             [](const fs::path &, Project &) {},
             {"Cancel"},
             "All existing sequence will be destroyed."},
        };
        // All cases run against the same open session without a restart, so a change that one
        // refusal let through would also carry over into the next case.
        for (const Damage &c : cases) {
            const fs::path folder = writeProject(c.name, c.make);
            // Keeps the record of the latest message box; file dialogs do not set it. Each case
            // must end with a button answer, or this would still be null, or name an earlier box,
            // when its text is checked.
            std::shared_ptr<tvr_test::ModalRecord> last;
            for (const QString &answer : c.answers) {
                // An answer that begins with a slash is an absolute path for a file dialog;
                // anything else is a button label. For "video moved, another located" this queues
                // OK, then short.avi in the dialog, then OK, and the last box is the one about the
                // frame count.
                if (answer.startsWith('/'))
                    tvr_test::onNextModal(
                        [answer](QWidget *modal) { tvr_test::acceptFileDialog(modal, answer); });
                else
                    last = tvr_test::answerNextModal(answer);
            }
            QVERIFY2(!openProjectFolder(folder), c.name);
            QVERIFY2(tvr_test::allModalsAnswered(), c.name);
            QVERIFY2(last->text.contains(QString::fromUtf8(c.message)),
                     qPrintable(QString(c.name) + ": " + last->text));
            QCOMPARE(shellWindows().sequenceList->rowCount(), 2);
            // The path shows whether short.avi, named or located in some cases, was taken into the
            // session before it was refused.
            QCOMPARE(QString(editorEngine().videoPath.data()), video_);
            QCOMPARE(editorEngine().sequenceList.count(), 2);
        }
    }

    void aMovedVideoIsLocatedAndAMissingTrackKeptSilent()
    {
        const QString moved = folder_.filePath("moved.avi");
        // A copy has the same content as clip.avi, so its fingerprint matches although name and
        // place differ.
        QVERIFY(QFile::copy(video_, moved));
        // Runs after the project has been saved, so SoundTrack3.avi is already in the folder and
        // can be removed. Nothing creates gone.avi.
        const fs::path folder = writeProject("moved", [](const fs::path &f, Project &p) {
            p.videoPath = (f.parent_path() / "gone.avi").string();
            fs::remove(f / "SoundTrack3.avi");
        });
        // The order of the three answers matters: the video is settled first, by a box and a file
        // dialog, and only then is the missing track asked about.
        tvr_test::answerNextModal("OK"); // locate it
        tvr_test::onNextModal([moved](QWidget *modal) { tvr_test::acceptFileDialog(modal, moved); });
        auto silent = tvr_test::answerNextModal("OK");
        QVERIFY(openProjectFolder(folder));
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(silent->text.contains("Keep the sequence without sound?"));
        QCOMPARE(QString(editorEngine().videoPath.data()), moved);
        QCOMPARE(editorEngine().sequenceList.count(), 2);
        // An empty path marks the silent sequence. The other one must point to the track inside
        // the project folder, not to the file it was first copied from.
        QVERIFY(editorEngine().sequenceList.at(1).soundTrackPath.empty());
        QCOMPARE(QString::fromStdString(editorEngine().sequenceList.at(0).soundTrackPath),
                 QString::fromStdString((folder / "SoundTrack1.avi").string()));
        // New takes are numbered after the project's.
        QCOMPARE(editorEngine().sequenceCounter, 3);
    }

    void saveProjectWritesTheSessionAndRefusesAForeignFolder()
    {
        const fs::path good = writeProject("to-resave", [](const fs::path &, Project &) {});
        QVERIFY(openProjectFolder(good));
        // The dialog is answered with "foreign" and saving adds the .tvrproj suffix, which leads
        // to this folder. It has content but no project.json, hence the refusal.
        const QString foreign = folder_.filePath("foreign.tvrproj");
        QVERIFY(QDir().mkpath(foreign));
        std::ofstream((foreign + "/notes.txt").toStdString()) << "mine";
        tvr_test::onNextModal(
            [this](QWidget *modal) { tvr_test::acceptFileDialog(modal, folder_.filePath("foreign")); });
        auto refusal = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE_PROJECT, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY2(refusal->text.contains("is not a project folder"), qPrintable(refusal->text));
        QVERIFY(QFile::exists(foreign + "/notes.txt"));
        QVERIFY(!QFile::exists(foreign + "/project.json"));

        const QString copy = folder_.filePath("copy");
        tvr_test::onNextModal([copy](QWidget *modal) { tvr_test::acceptFileDialog(modal, copy); });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE_PROJECT, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        // Reads the saved folder back without the editor, so the values checked below are those on
        // disk after a trip from project to session and back.
        const ProjectLoad load = loadProjectFolder((copy + ".tvrproj").toStdString());
        QVERIFY2(load.ok, load.error.c_str());
        QCOMPARE(load.project.takes.size(), std::size_t{2});
        QCOMPARE(load.project.outputFps, 6);
        QCOMPARE(load.project.orientation, OR_ROT90CCW);
        QVERIFY(load.project.signatureOn);
        // The project still refers to the video at its original place, whereas the tracks were
        // copied: none is missing from the new folder.
        QCOMPARE(load.project.videoPath, video_.toStdString());
        QVERIFY(load.missingTracks.empty());
    }

    void recoveryQuestionCountsTheSequences()
    {
        // A folder left by an editor that ended without exiting: its owner's lock held by no one.
        const QString state = folder_.filePath("state");
        // Must be set before recoveryBase() is called, so that the folder left behind lies inside
        // the test's own temporary directory.
        qputenv("XDG_STATE_HOME", state.toLocal8Bit());
        struct Case {
            int takes;
            const char *question;
        };
        // One take and three takes cover the singular and plural wording. The second round depends
        // on the first folder being gone, or there would be two to ask about.
        for (const Case &c :
             {Case{1, "Recover 1 sequence recorded on "}, Case{3, "Recover 3 sequences recorded on "}}) {
            const fs::path base = recoveryBase();
            QVERIFY(!base.empty());
            const fs::path left = platform::makePrivateDirectory(base);
            QVERIFY(!left.empty());
            std::ofstream(left / platform::kOwnerLockName) << "999999 1\n";
            Project p;
            p.videoPath = video_.toStdString();
            QVERIFY(readVideoFingerprint(p.videoPath, p.fingerprint));
            p.outputFps = 6;
            for (int n = 1; n <= c.takes; ++n)
                p.takes.push_back({aTake(n, "Take"), "", ""});
            // saveProjectFolder() returns an error text that is empty on success, so a failed
            // comparison prints the reason.
            QCOMPARE(saveProjectFolder(left, p, nullptr), std::string());

            auto question = tvr_test::answerNextModal("No");
            offerRecovery();
            QVERIFY(tvr_test::allModalsAnswered());
            // Only the start and end are compared, since the recording time between them varies.
            QVERIFY2(question->text.startsWith(c.question) && question->text.endsWith(" from clip.avi?"),
                     qPrintable(question->text));
            QVERIFY(!fs::exists(left));
        }
        qunsetenv("XDG_STATE_HOME");
    }

private:
    // A project of two takes on the 60-frame video at 6 frames per second, altered by `make`
    // (which may alter the saved folder afterwards too).
    fs::path writeProject(const char *name, const std::function<void(const fs::path &, Project &)> &make)
    {
        const fs::path folder = fs::path(folder_.path().toStdString()) / (std::string(name) + ".tvrproj");
        // The source tracks lie beside the project folder, so a track deleted from the project is
        // really missing there. Plain text is enough as content, because these tests never play or
        // render it.
        const fs::path tracks = fs::path(folder_.path().toStdString()) / name;
        fs::create_directories(tracks);
        std::ofstream(tracks / "a.avi") << "first";
        std::ofstream(tracks / "b.avi") << "second";
        Project p;
        p.videoPath = video_.toStdString();
        // QVERIFY and QCOMPARE leave the function with a bare return, which does not compile where
        // a path is returned. Inside a lambda they do; a failure is recorded, but writeProject()
        // itself carries on.
        [&] { QVERIFY(readVideoFingerprint(p.videoPath, p.fingerprint)); }();
        p.outputFps = 6;
        p.orientation = OR_ROT90CCW;
        p.signatureOn = true;
        p.takes.push_back({aTake(1, "First"), "SoundTrack1.avi", (tracks / "a.avi").string()});
        p.takes.push_back({aTake(3, "Second"), "SoundTrack3.avi", (tracks / "b.avi").string()});
        [&] { QCOMPARE(saveProjectFolder(folder, p, nullptr), std::string()); }();
        // Damage done to files leaves this copy equal to p, so project.json is not written again
        // and a spoiled one stays spoiled. Only changed values cause the rewrite.
        Project altered = p;
        make(folder, altered);
        // Values the writer would keep as given are written as altered, for the reader to refuse.
        if (projectToJson(altered) != projectToJson(p))
            std::ofstream(folder / kProjectFileName) << projectToJson(altered).toStdString();
        return folder;
    }

    // Shared by all tests and removed with the test object, so each project written into it needs
    // a name of its own.
    QTemporaryDir folder_;
    QString video_;
};

TVR_QTEST_MAIN(ProjectCommandsTest)
#include "project_commands_test.moc"
