// The compressor choice: the lists with their excluded and preferred names (through test
// categories of the device enumerator), the dialog's OK and Cancel, the proposed output name,
// the ".avi" rule and the save dialog.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/editor_engine.h"
#include "media_fixtures.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/device_enumerator.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/window_registry.h"
#include "render/compression_dialog.h"
#include "render/compressor_list.h"
#include "render/output_file.h"
#include "tests/support/modal_helpers.h"

namespace {

// The name the tests expect to be preselected among the video compressors.
const std::string kIndeo = "Indeo\u00ae video 5.10 Compression Filter";

// A category whose entries carry these friendly names; std::nullopt leaves an entry without one.
using Names = std::vector<std::optional<std::string>>;

// Makes the device enumerator list these names for the category. The names are copied into the
// factory, which runs whenever the category is enumerated, possibly after the caller's list is
// gone. The override lasts until clearDeviceCategoryOverrides(), so a fixture that uses this has
// to call that in TearDown.
void useCategory(REFCLSID category, const Names &names)
{
    platform::overrideDeviceCategory(category, [names] {
        std::vector<platform::DeviceEntry> entries;
        for (const std::optional<std::string> &name : names) {
            platform::DeviceEntry entry;
            // A missing name means an entry with no FriendlyName property at all, which is not the
            // same as an empty one.
            if (name)
                entry.properties.push_back({"FriendlyName", *name});
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

QStringList itemsOf(const QComboBox &list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    return items;
}

// Converts from UTF-8, so that names with characters beyond ASCII, such as kIndeo, compare equal
// to the texts in a combo box.
QStringList toList(const std::vector<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list;
}

class CompressorListTest : public ::testing::Test {
protected:
    // Overrides outlive the test that set them. Left in place, they would hide the real categories
    // from the test that reads the layer's own lists.
    void TearDown() override { platform::clearDeviceCategoryOverrides(); }
};

TEST_F(CompressorListTest, ListsInOrderWithoutExcludedNamesAndPrefersTheTwoNames)
{
    const std::vector<std::string> kExcluded = {
        "WMVideo Encoder DMO",
        "WMAudio Encoder DMO",
        "IAC2",
        "Voxware v1.1.8 Bitstream-Mode Codecs",
        "Lernout & Hauspie SBC 16kbit/s",
        "Lernout & Hauspie SBC 8kbit/s",
        "Lernout & Hauspie SBC 12kbit/s",
        "Voxware MetaVoice",
        "Voxware MetaSound",
        "ACELP.net",
        "Windows Media Audio V1",
        "MSScreen encoder DMO",
        "Voxware v1.1.6/1.1.8 File-Mode Codecs",
    };
    // "Kept" goes in at index 5, with excluded names on both sides, so the filter must go on after
    // a skipped entry and must not drop the neighbour of one.
    Names everyExcluded(kExcluded.begin(), kExcluded.end());
    everyExcluded.insert(everyExcluded.begin() + 5, "Kept");

    struct Case {
        const char *what;
        Names entries;
        std::vector<std::string> listed;
        int defaultIndex; // the caller passes 7 in
    };
    // The default index counts listed rows, not entries: kIndeo is the third entry but row 1, as
    // the one before it is excluded. Names are compared whole and with their case: "mpeg layer-3"
    // is not preferred, "IAC2 extended" and "iac2" are not excluded. A name of 79 characters is
    // listed, one of 80 is left out.
    const Case kCases[] = {
        {"an excluded name between two", {"Alpha", "WMVideo Encoder DMO", kIndeo}, {"Alpha", kIndeo}, 1},
        {"the audio preference wherever it stands",
         {"mpeg layer-3", "Beta", "MPEG Layer-3", "IAC2 extended"},
         {"mpeg layer-3", "Beta", "MPEG Layer-3", "IAC2 extended"},
         2},
        {"no preferred name leaves the default", {"Alpha", "Beta"}, {"Alpha", "Beta"}, 7},
        {"every excluded name in either category", everyExcluded, {"Kept"}, 7},
        {"entries without a name, or with one that does not fit a row",
         {std::nullopt, "Alpha", std::string(80, 'n'), std::string(79, 'f')},
         {"Alpha", std::string(79, 'f')},
         7},
        {"near misses of the excluded names",
         {"iac2", "IAC2 ", " ACELP.net"},
         {"iac2", "IAC2 ", " ACELP.net"},
         7},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // All cases go through the audio category, the one with the video preference too: the
        // excluded and preferred names apply whichever category is listed.
        useCategory(CLSID_AudioCompressorCategory, c.entries);
        QComboBox list;
        CompressorNameTable names{};
        // 7 is no row of any case, so a default that was left alone can be told from one that was
        // set.
        int defaultIndex = 7;
        ASSERT_TRUE(FillCompressorList(CLSID_AudioCompressorCategory, &list, names, defaultIndex));
        EXPECT_EQ(itemsOf(list), toList(c.listed));
        EXPECT_EQ(defaultIndex, c.defaultIndex);
        // The name table and the combo box must share their row numbers; an entry that is skipped
        // may leave no gap in either.
        for (std::size_t row = 0; row < c.listed.size(); ++row)
            EXPECT_EQ(compressorTableName(names, static_cast<int>(row)), c.listed[row]) << "row " << row;
        // The row after the last one reads as an empty name.
        EXPECT_EQ(compressorTableName(names, static_cast<int>(c.listed.size())), "");
    }
}

TEST_F(CompressorListTest, AnEmptyOrUnknownCategoryLeavesTheListAlone)
{
    useCategory(CLSID_VideoCompressorCategory, {});
    platform::overrideDeviceCategory(CLSID_AudioCompressorCategory, nullptr); // unknown
    // Both the empty and the unknown category return false, and the caller keeps its items and its
    // default index as they were.
    for (const CLSID &category : {CLSID_VideoCompressorCategory, CLSID_AudioCompressorCategory}) {
        QComboBox list;
        list.addItem("before");
        CompressorNameTable names{};
        int defaultIndex = 3;
        EXPECT_FALSE(FillCompressorList(category, &list, names, defaultIndex));
        EXPECT_EQ(itemsOf(list), QStringList{"before"});
        EXPECT_EQ(defaultIndex, 3);
    }
}

TEST_F(CompressorListTest, ATableHoldsThirtyNames)
{
    Names many;
    // 32 entries for 30 rows: the first thirty are taken, the last being "Codec 29", and the rest
    // are dropped while the call still succeeds.
    for (int i = 0; i < 32; ++i)
        many.push_back("Codec " + std::to_string(i));
    useCategory(CLSID_VideoCompressorCategory, many);
    QComboBox list;
    CompressorNameTable names{};
    int defaultIndex = 0;
    ASSERT_TRUE(FillCompressorList(CLSID_VideoCompressorCategory, &list, names, defaultIndex));
    ASSERT_EQ(list.count(), 30);
    EXPECT_EQ(compressorTableName(names, 29), "Codec 29");
    EXPECT_EQ(list.itemText(29), "Codec 29");
}

// The real categories of the layer, as the dialog shows them.
TEST_F(CompressorListTest, TheLayersCategoriesPreselectTheMp3Compressor)
{
    QComboBox list;
    CompressorNameTable names{};
    // Starts at 0, so a value above 0 afterwards can only come from a preferred name that was
    // found.
    int defaultIndex = 0;
    ASSERT_TRUE(FillCompressorList(CLSID_AudioCompressorCategory, &list, names, defaultIndex));
    ASSERT_GT(defaultIndex, 0) << "the MP3 compressor is not the catalogue's first audio entry";
    EXPECT_EQ(list.itemText(defaultIndex), "MPEG Layer-3");
}

// The editor's main window and list panel: registered widgets.
struct Windows {
    QWidget main;
    QWidget panel;
    // Declared after panel, its parent, so it is destroyed first. The other way round, the panel
    // would delete a child that is not on the heap.
    platform::ListView list{&panel};
    Windows()
    {
        // Registering gives the main window a handle. The procedure has nothing to do in these
        // tests.
        platform::registerWindow(&main, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
        list.insertColumn(0, "Label", 125);
        list.insertColumn(1, "Seq", 35);
        main.show();
    }
};

// Reads the state without waiting, with a timeout of 0. It starts from -1, which is no
// FILTER_STATE, so a graph without a media control can't pass for a stopped one, whose value is 0.
FILTER_STATE graphState(IGraphBuilder *graph)
{
    ComPtr<IMediaControl> control;
    ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaControl, control);
    OAFilterState state = -1;
    if (control)
        control->GetState(0, &state);
    return static_cast<FILTER_STATE>(state);
}

class CompressionDialogTest : public ::testing::Test {
protected:
    // A reference to an engine that outlives the test, so whatever a test changes in it has to be
    // undone in TearDown.
    EditorEngine &engine = editorEngine();
    Windows windows;

    void SetUp() override
    {
        engine.resetPlayer();
        engine.frameWidth = 160;
        engine.frameHeight = 120;
        engine.outputFps = 10.0f;
        // Each category has one excluded name. The lists become Alpha, kIndeo, Delta and Gsm, MPEG
        // Layer-3, Pcm, with the preferred name in row 1 of both.
        useCategory(CLSID_VideoCompressorCategory, {"Alpha", "WMVideo Encoder DMO", kIndeo, "Delta"});
        useCategory(CLSID_AudioCompressorCategory, {"Gsm", "MPEG Layer-3", "Windows Media Audio V1", "Pcm"});
    }
    void TearDown() override
    {
        // Stopped before it is released, as in the tests themselves. This also clears away a graph
        // left by a test that gave up halfway.
        engine.stopDisplayGraph();
        engine.releaseDisplayGraph();
        platform::clearDeviceCategoryOverrides();
        engine.frameWidth = engine.frameHeight = 0;
    }

    // Fills in the windows only; a test that goes on to OK or Cancel sets askOutputFile and
    // runRender itself. The pointers lead into this fixture, so a shell must not outlive it.
    CompressionShell shell()
    {
        CompressionShell s;
        s.windows.mainWindow = &windows.main;
        s.windows.listPanel = &windows.panel;
        s.windows.sequenceList = &windows.list;
        return s;
    }

    // Gives null if the id belongs to a control that is not a combo box, so a changed dialog
    // layout shows up as a null pointer.
    static QComboBox *listOf(CompressionDialog &dialog, int id)
    {
        return qobject_cast<QComboBox *>(platform::findControl(&dialog, id));
    }
};

TEST_F(CompressionDialogTest, OpensWithBothListsAndTheirPreferredNamesSelected)
{
    CompressionDialog dialog(engine, shell());
    EXPECT_EQ(dialog.windowTitle(), "Compression configuration");
    EXPECT_EQ(platform::controlText(&dialog, IDC_VIDEO_COMPRESSOR_LABEL), "Video Compression :");
    EXPECT_EQ(platform::controlText(&dialog, IDC_AUDIO_COMPRESSOR_LABEL), "Audio Compression :");
    QComboBox *video = listOf(dialog, IDC_VIDEO_COMPRESSOR_LIST);
    QComboBox *audio = listOf(dialog, IDC_AUDIO_COMPRESSOR_LIST);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(video->isEditable());
    EXPECT_EQ(itemsOf(*video), toList({"Alpha", kIndeo, "Delta"}));
    // Row 1, although kIndeo is the third entry of the category: the excluded name before it takes
    // no row.
    EXPECT_EQ(video->currentIndex(), 1);
    EXPECT_EQ(itemsOf(*audio), toList({"Gsm", "MPEG Layer-3", "Pcm"}));
    EXPECT_EQ(audio->currentIndex(), 1);
}

TEST_F(CompressionDialogTest, WithoutPreferredNamesTheFirstEntriesAreSelected)
{
    useCategory(CLSID_VideoCompressorCategory, {"Alpha", "Beta"});
    // An empty category is no obstacle to opening the dialog: its list stays empty, while the
    // video list falls back to its first row.
    useCategory(CLSID_AudioCompressorCategory, {});
    CompressionDialog dialog(engine, shell());
    EXPECT_EQ(listOf(dialog, IDC_VIDEO_COMPRESSOR_LIST)->currentIndex(), 0);
    EXPECT_EQ(listOf(dialog, IDC_AUDIO_COMPRESSOR_LIST)->count(), 0);
}

TEST_F(CompressionDialogTest, OkHandsTheChosenNamesAndTheFileWithItsExtensionToTheRender)
{
    struct Case {
        const char *chosen;
        const char *file;
    };
    // The rule looks for exactly ".avi" at the end, in lower case. "take.Avi" and "take.AVI"
    // therefore get a second extension, ".avi" alone counts as having one, and "avi" without the
    // dot does not.
    const Case kCases[] = {
        {"/films/take", "/films/take.avi"},
        {"/films/take.avi", "/films/take.avi"},
        {"/films/take.Avi", "/films/take.Avi.avi"},
        {"/films/take.AVI", "/films/take.AVI.avi"},
        {".avi", ".avi"},
        {"avi", "avi.avi"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.chosen);
        std::vector<RenderRequest> renders;
        CompressionShell s = shell();
        // Takes the place of the save dialog: it hands over a path and returns true, as if the
        // user had chosen it.
        s.askOutputFile = [&](std::string &file, platform::OutputContainer &) {
            file = c.chosen;
            return true;
        };
        s.runRender = [&](const RenderRequest &request) {
            renders.push_back(request);
            return 0;
        };
        CompressionDialog dialog(engine, s);
        // Row 2 is "Delta", not the preselected row 1, so the request has to carry the user's
        // choice. The audio list is not touched and must yield its preselected name.
        listOf(dialog, IDC_VIDEO_COMPRESSOR_LIST)->setCurrentIndex(2);
        // The command goes straight to the dialog's procedure, so no modal loop has to run and
        // result() can be read at once.
        dialog.procedure(WM_COMMAND, MAKEWPARAM(platform::IDOK, 0), 0);
        EXPECT_EQ(dialog.result(), 1);
        ASSERT_EQ(renders.size(), 1u);
        EXPECT_EQ(renders[0].file, c.file);
        EXPECT_EQ(renders[0].videoCompressor, "Delta");
        EXPECT_EQ(renders[0].audioCompressor, "MPEG Layer-3");
    }
}

TEST_F(CompressionDialogTest, ACancelledSaveDialogOrATooLongPathRendersNothing)
{
    // The empty string stands for a cancelled save dialog. The other path has 252 characters, 256
    // once ".avi" is added, and must be refused.
    for (const std::string &chosen : {std::string(), "/" + std::string(251, 'p')}) {
        SCOPED_TRACE(chosen.size());
        int renders = 0;
        CompressionShell s = shell();
        s.askOutputFile = [&](std::string &file, platform::OutputContainer &) {
            file = chosen;
            return !chosen.empty();
        };
        s.runRender = [&](const RenderRequest &) { return ++renders; };
        std::shared_ptr<tvr_test::ModalRecord> box;
        // Prepared before OK is pressed, because the message box holds up the call until somebody
        // answers it. A cancelled save dialog must bring up no box, so none is expected then.
        if (!chosen.empty())
            box = tvr_test::answerNextModal("OK");
        CompressionDialog dialog(engine, s);
        dialog.procedure(WM_COMMAND, MAKEWPARAM(platform::IDOK, 0), 0);
        EXPECT_EQ(renders, 0);
        if (box) {
            EXPECT_TRUE(box->seen);
            EXPECT_EQ(box->title, "Error");
        }
        EXPECT_TRUE(tvr_test::allModalsAnswered());
    }
}

TEST_F(CompressionDialogTest, CancelAndTheCloseBoxRunTheDisplayGraphAgain)
{
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        engine.buildDisplayGraph();
        ASSERT_NE(engine.displayGraph, nullptr);
        // A graph that has just been built stands still, so the running state found later is the
        // work of the dialog's way out.
        EXPECT_EQ(graphState(engine.displayGraph.get()), State_Stopped);
        int renders = 0;
        CompressionShell s = shell();
        // Would accept a file, so if Cancel or the close box took the path of OK, a render would
        // be counted.
        s.askOutputFile = [](std::string &, platform::OutputContainer &) { return true; };
        s.runRender = [&](const RenderRequest &) { return ++renders; };
        CompressionDialog dialog(engine, s);
        // The close box needs a real window that gets a close event, while Cancel is an ordinary
        // command for the procedure. Both must end with result 0 and a running graph.
        if (closeBox) {
            dialog.show();
            dialog.close();
        } else {
            dialog.procedure(WM_COMMAND, MAKEWPARAM(platform::IDCANCEL, 0), 0);
        }
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(graphState(engine.displayGraph.get()), State_Running);
        EXPECT_EQ(renders, 0);
        // The next round builds a graph of its own, so this one has to go first.
        engine.stopDisplayGraph();
        engine.releaseDisplayGraph();
    }
}

TEST(ProposedOutputName, IsTheVideosBaseNameAndTheTitleOfTheSelectedOrFirstRow)
{
    struct Case {
        const char *videoPath;
        std::vector<const char *> titles;
        int selected; // -1: none
        const char *proposed;
    };
    // The base name loses its folder and everything from the first dot on: "demo.part1.avi" gives
    // "demo". A leading dot does not count, so ".hidden.mpg" gives ".hidden", and neither does a
    // dot in the folder's name. Spaces and carriage returns in the title become underscores.
    // Without rows the title is empty, but the underscore before it stays.
    const Case kCases[] = {
        {"/home/user/demo.part1.avi", {"Intro", "First steps"}, 1, "demo_First_steps.avi"},
        {"/home/user/demo.part1.avi", {"Intro talk", "First steps"}, -1, "demo_Intro_talk.avi"},
        {"/home/user/demo.avi", {}, -1, "demo_.avi"},
        {"/clips/.hidden.mpg", {"A\rB"}, -1, ".hidden_A_B.avi"},
        {"/clips.d/noextension", {"x"}, 0, "noextension_x.avi"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.proposed);
        platform::ListView list;
        list.insertColumn(0, "Label", 125);
        for (const char *title : c.titles)
            list.insertRow(list.rowCount(), QString::fromUtf8(title));
        // With no row selected the title of row 0 is used.
        if (c.selected >= 0)
            list.setRowSelected(c.selected, true);
        EXPECT_EQ(proposedOutputName(&list, c.videoPath), c.proposed);
    }
    // No list at all counts as an empty one.
    EXPECT_EQ(proposedOutputName(nullptr, "/v/clip.avi"), "clip_.avi");
}

TEST(ProposedOutputName, RowZerosTitleCountsUpTo254CharactersASelectedOneUpTo999)
{
    // Longer than the 254 characters taken from an unselected row 0, but shorter than the 999
    // taken from a selected row, so the same row shows both limits. Unselected, the name has 1 +
    // 254 + 4 = 259 characters.
    const QString longTitle(400, QLatin1Char('t'));
    platform::ListView list;
    list.insertColumn(0, "Label", 125);
    list.insertRow(0, longTitle);
    // A video path ending in "/" has an empty base name, so the 254 characters just fit.
    EXPECT_EQ(proposedOutputName(&list, "/v/"), "_" + std::string(254, 't') + ".avi");
    // Now all 400 characters count, and the name would have 1 + 400 + 4 = 405. Cut to 259, it
    // keeps the underscore and 258 characters of the title and loses its extension.
    list.setRowSelected(0, true);
    // The save dialog takes at most 259 bytes of the name.
    EXPECT_EQ(proposedOutputName(&list, "/v/"), "_" + std::string(258, 't'));
}

class SaveDialogTest : public ::testing::Test {
protected:
    platform::ListView list;
    void SetUp() override
    {
        list.insertColumn(0, "Label", 125);
        list.insertRow(0, "First steps");
    }
};

TEST_F(SaveDialogTest, ProposesTheNameAndReturnsTheChosenPath)
{
    const std::string chosen = media_test::fixtureDir() + "/chosen render";
    // Removes what an earlier run may have left, so that the chosen path names no existing file
    // when the dialog is accepted.
    std::remove(chosen.c_str());
    QString initialName;
    QStringList filters;
    // Set up before AskOutputFile, which returns only when its dialog is closed; the handler has
    // to inspect and accept the dialog from inside that call.
    tvr_test::onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog. If it is
        // not found, initialName stays empty and the comparison below fails.
        if (auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit"))
            initialName = edit->text();
        tvr_test::acceptFileDialog(dialog, QString::fromStdString(chosen));
    });
    std::string file = "untouched";
    // Starts as Matroska, so the Avi expected at the end must have been written by the call.
    platform::OutputContainer container = platform::OutputContainer::Matroska;
    EXPECT_TRUE(AskOutputFile(nullptr, &list, "/home/user/demo.part1.avi", file, container));
    EXPECT_EQ(initialName, "demo_First_steps.avi");
    EXPECT_EQ(filters, (QStringList{"AVI (*.avi)", "MP4 (*.mp4)", "Matroska (*.mkv)"}));
    // The extension is the compression dialog's business, not the save dialog's.
    EXPECT_EQ(file, chosen);
    EXPECT_EQ(container, platform::OutputContainer::Avi);
}

// Choosing another file type gives the proposed name that type's extension and hands its
// container back.
TEST_F(SaveDialogTest, TheFileTypeChosenIsTheContainer)
{
    const struct {
        const char *type;
        const char *name;
        platform::OutputContainer container;
    } kCases[] = {
        {"MP4 (*.mp4)", "demo_First_steps.mp4", platform::OutputContainer::Mp4},
        {"Matroska (*.mkv)", "demo_First_steps.mkv", platform::OutputContainer::Matroska},
        {"AVI (*.avi)", "demo_First_steps.avi", platform::OutputContainer::Avi},
    };
    for (const auto &c : kCases) {
        QString shownName;
        tvr_test::onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            // selectNameFilter() changes the type without emitting filterSelected, which Qt sends
            // when a user picks one. The signal is emitted by hand so that whatever listens to it
            // can change the extension.
            dialog->selectNameFilter(QString::fromLatin1(c.type));
            emit dialog->filterSelected(QString::fromLatin1(c.type));
            auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            // Read before the dialog is accepted, because the next step puts another path into it.
            shownName = edit->text();
            tvr_test::acceptFileDialog(dialog, QString::fromStdString(media_test::fixtureDir() + "/typed"));
        });
        std::string file;
        platform::OutputContainer container = platform::OutputContainer::Avi;
        if (std::string_view(c.type) == "AVI (*.avi)")
            container = platform::OutputContainer::Mp4; // must be overwritten
        EXPECT_TRUE(AskOutputFile(nullptr, &list, "/home/user/demo.part1.avi", file, container)) << c.type;
        EXPECT_EQ(shownName.toStdString(), c.name) << c.type;
        EXPECT_EQ(container, c.container) << c.type;
    }
}

TEST_F(SaveDialogTest, CancelLeavesTheFileAndAMissingFolderIsRefused)
{
    const std::string missing = media_test::fixtureDir() + "/no such folder/take.avi";
    std::shared_ptr<tvr_test::ModalRecord> refusal;
    QWidget *saveDialog = nullptr;
    bool reopened = false;
    // The steps are nested because each modal window opens while the one before is still being
    // handled: the save dialog is accepted, the refusal appears and is answered, then the save
    // dialog is back and gets cancelled.
    tvr_test::onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        saveDialog = dialog;
        tvr_test::chooseFile(dialog, QString::fromStdString(missing));
        refusal = tvr_test::answerNextModal("OK");
        // After the refusal the save dialog is the modal window again: the user cancels.
        tvr_test::onNextModal([&](QWidget *again) {
            // The same object and not a second dialog: a refusal must leave the user in the dialog
            // already open.
            reopened = again == saveDialog;
            qobject_cast<QFileDialog *>(again)->reject();
        });
        // Accepting brings up the refusal, which waits for its answer. The zero timer puts that
        // off until this handler has returned and the event loop runs again. The cast is needed
        // because accept() is protected in QFileDialog but public in QDialog.
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
    });
    std::string file = "untouched";
    platform::OutputContainer container = platform::OutputContainer::Avi;
    EXPECT_FALSE(AskOutputFile(nullptr, &list, "/v/a.avi", file, container));
    // After a cancel the caller's path is exactly what it was before, not the refused one.
    EXPECT_EQ(file, "untouched");
    // An ASSERT, because refusal is set only inside the handler and the lines below dereference
    // it.
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->seen);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(refusal->text.contains("no such folder")) << refusal->text.toStdString();
}

} // namespace
