// The Open dialog's preview panel inside the real file dialog, on videos made by ffmpeg: the
// fitted picture, the orientation buttons, the signature, the shape handed to the engine on
// confirmation, cancelling, a file that is not a video and the first-selection rule.
#include "engine/open_preview_panel.h"

#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "platform/ui/control_id.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/track_bar.h"
#include "platform/window/post_message.h"
#include "stream_fixtures.h"
#include "tests/support/qtest_main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// 320 × 240, the upper half red and the lower half blue, so that every turn shows.
std::string halvesVideo()
{
    return stream_test::makeVideo("halves",
                                  "-f lavfi -i color=c=blue:size=320x240:rate=10 -frames:v 10 "
                                  "-vf drawbox=x=0:y=0:w=320:h=120:color=red:t=fill -c:v mpeg4 -q:v 2 -bf 0",
                                  "avi");
}

// 64 × 48, a moving test picture: its frames differ from one another.
std::string movingVideo() { return stream_test::smallVideo(); }

std::string notAVideo()
{
    return stream_test::writeFile("not-a-video.avi", "These bytes are no video at all.\n");
}

struct Geometry {
    std::int32_t orientation;
    std::int32_t width;
    std::int32_t height;
    bool signature;
    friend bool operator==(const Geometry &, const Geometry &) = default;
};

Geometry geometryOf(const EditorEngine &engine)
{
    return {engine.orientation, engine.frameWidth, engine.frameHeight, engine.signatureOn};
}

char *toString(const Geometry &g)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3, %4)")
                               .arg(g.orientation)
                               .arg(g.width)
                               .arg(g.height)
                               .arg(g.signature ? "true" : "false"));
}

enum class Colour { Black, Red, Blue, Other };

Colour colourOf(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (r < 40 && g < 40 && b < 40)
        return Colour::Black;
    if (r > 150 && g < 80 && b < 80)
        return Colour::Red;
    if (b > 150 && r < 80 && g < 80)
        return Colour::Blue;
    return Colour::Other;
}

// Across the area in the direction given (down the columns, or along the rows), the halves
// fixture fitted with its long side across: a black band, red, blue, a black band, the bands'
// edges at 20 and 140. Looked at on three lines; prints the first pixel that differs.
bool showsBands(const QImage &area, Qt::Orientation across)
{
    const std::vector<std::pair<int, Colour>> marks{
        {0, Colour::Black}, {19, Colour::Black}, {22, Colour::Red},    {70, Colour::Red},
        {90, Colour::Blue}, {137, Colour::Blue}, {140, Colour::Black}, {160, Colour::Black}};
    for (const auto &[along, colour] : marks) {
        for (int line : {2, 80, 158}) {
            const QPoint at = across == Qt::Vertical ? QPoint(line, along) : QPoint(along, line);
            if (colourOf(area.pixel(at)) != colour) {
                qWarning("unexpected colour %08x at %d, %d", area.pixel(at), at.x(), at.y());
                return false;
            }
        }
    }
    return true;
}

// The file dialog with the panel, on a fixture folder, the engine and the program-wide state.
class Harness {
public:
    explicit Harness(OpenPreviewState &state, bool show = true) : state_(state)
    {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setFilter(QStringLiteral("Video (*.avi;*.mpg;*.mpeg)"), QStringLiteral("*.avi;*.mpg;*.mpeg"));
        dialog.setDirectory(QFileInfo(QString::fromStdString(halvesVideo())).absolutePath());
        panel = new OpenPreviewPanel(engine, state_, dialog);
        dialog.setPanel(panel, panel->handle());
        if (show)
            dialog.show();
    }

    // Selects the file in the list, as the user's keyboard does; the folder loads in the
    // background.
    bool select(const std::string &path)
    {
        const QString file = QString::fromStdString(path);
        return QTest::qWaitFor([&] { return dialog.makeCurrent(file); }, 10000);
    }

    // Selects the file and waits for the preview thread's report to be handled.
    bool preview(const std::string &path)
    {
        if (!select(path) || !panel->hasPreviewThread())
            return false;
        return QTest::qWaitFor([&] { return !panel->hasPreviewThread(); }, 10000);
    }

    QAbstractButton *button(int id) const
    {
        return qobject_cast<QAbstractButton *>(platform::findControl(panel, id));
    }
    QCheckBox *signatureBox() const
    {
        return qobject_cast<QCheckBox *>(platform::findControl(panel, IDC_PREVIEW_SIGNATURE));
    }
    bool controlsEnabled() const
    {
        bool all = true;
        bool any = false;
        for (int id : {IDC_PREVIEW_ROTATE, IDC_PREVIEW_HORIZONTAL_FLIP, IDC_PREVIEW_VERTICAL_FLIP,
                       IDC_PREVIEW_POSITION, IDC_PREVIEW_SIGNATURE}) {
            const bool on = platform::findControl(panel, id)->isEnabled();
            all = all && on;
            any = any || on;
        }
        return all && any;
    }
    bool controlsDisabled() const
    {
        for (int id : {IDC_PREVIEW_ROTATE, IDC_PREVIEW_HORIZONTAL_FLIP, IDC_PREVIEW_VERTICAL_FLIP,
                       IDC_PREVIEW_POSITION, IDC_PREVIEW_SIGNATURE})
            if (platform::findControl(panel, id)->isEnabled())
                return false;
        return true;
    }

    // The picture area as the panel paints it on screen.
    QImage shownArea() const
    {
        const QImage panelImage = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return panelImage.copy(QRect(panel->pictureAreaOrigin(), QSize(kPreviewAreaSide, kPreviewAreaSide)));
    }

    EditorEngine engine;
    platform::FileOpenDialog dialog;
    OpenPreviewPanel *panel = nullptr;

private:
    OpenPreviewState &state_;
};

// The program-wide state as it is once the first dialog has been shown.
std::unique_ptr<OpenPreviewState> usedState()
{
    auto state = std::make_unique<OpenPreviewState>();
    state->firstSelectionSeen = true;
    return state;
}

} // namespace

class OpenPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fittingKeepsProportionsAndCentres_data();
    void fittingKeepsProportionsAndCentres();
    void previewShowsTheFirstFrameFitted();
    void rotationTurnsThePictureCounterClockwise();
    void confirmingHandsTheChosenShapeToTheEngine_data();
    void confirmingHandsTheChosenShapeToTheEngine();
    void anotherFileStartsUnturnedAndUnsigned();
    void sliderShowsOtherFrames();
    void anotherFolderEndsThePreview();
    void cancellingLeavesTheEngineAlone();
    void aFileThatIsNoVideoKeepsThePanelEmptyAndIsAccepted();
    void theFirstSelectionAfterStartIsIgnored();
    void aConfirmationAfterThePreviewIsGivenUpOpensUnturned();
};

void OpenPreviewTest::initTestCase()
{
    // Made before any dialog lists the folder, which would see later files only after a while.
    halvesVideo();
    movingVideo();
    notAVideo();
}

void OpenPreviewTest::fittingKeepsProportionsAndCentres_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("320x240: 120.75 high at 20.125") << 320 << 240 << QRect(0, 20, 161, 120);
    QTest::newRow("240x320 turned") << 240 << 320 << QRect(20, 0, 120, 161);
    QTest::newRow("224x336 turned and signed") << 224 << 336 << QRect(26, 0, 107, 161);
    QTest::newRow("square") << 155 << 155 << QRect(0, 0, 161, 161);
    QTest::newRow("very wide") << 1000 << 10 << QRect(0, 79, 161, 1);
}

void OpenPreviewTest::fittingKeepsProportionsAndCentres()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QRect, expected);
    QCOMPARE(fittedPictureRect(width, height), expected);
}

void OpenPreviewTest::previewShowsTheFirstFrameFitted()
{
    auto state = usedState();
    Harness h(*state);
    QVERIFY(h.controlsDisabled());
    QVERIFY(h.preview(halvesVideo()));
    QVERIFY(h.panel->isPreviewOk());
    QVERIFY(h.controlsEnabled());
    QCOMPARE(h.panel->pictureArea().lastPictureRect(), QRect(0, 20, 161, 120));

    // Black bands above and below, the red half then the blue half in between.
    QVERIFY(showsBands(h.shownArea(), Qt::Vertical));
    // The slider covers the frames from 1 to the last of the 10.
    auto *slider = qobject_cast<platform::TrackBar *>(platform::findControl(h.panel, IDC_PREVIEW_POSITION));
    QTRY_COMPARE(slider->maximum(), 9);
    QCOMPARE(slider->minimum(), 1);
}

void OpenPreviewTest::rotationTurnsThePictureCounterClockwise()
{
    auto state = usedState();
    Harness h(*state);
    QVERIFY(h.preview(halvesVideo()));
    h.button(IDC_PREVIEW_ROTATE)->click();
    QCOMPARE(h.panel->pictureArea().lastPictureRect(), QRect(20, 0, 120, 161));
    QCOMPARE(state->player.orientation, OR_ROT90CCW);

    // Turned counter-clockwise, the upper (red) half lies on the left.
    QVERIFY(showsBands(h.shownArea(), Qt::Horizontal));
}

void OpenPreviewTest::confirmingHandsTheChosenShapeToTheEngine_data()
{
    QTest::addColumn<QList<int>>("presses");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("signature");
    const int rotate = IDC_PREVIEW_ROTATE, mirror = IDC_PREVIEW_HORIZONTAL_FLIP,
              flip = IDC_PREVIEW_VERTICAL_FLIP, sign = IDC_PREVIEW_SIGNATURE;
    QTest::newRow("nothing pressed") << QList<int>{} << 0 << 320 << 240 << false;
    QTest::newRow("one rotation") << QList<int>{rotate} << 3 << 240 << 320 << false;
    QTest::newRow("signature, then rotation") << QList<int>{sign, rotate} << 3 << 224 << 336 << true;
    QTest::newRow("rotation, then signature") << QList<int>{rotate, sign} << 3 << 224 << 336 << true;
    QTest::newRow("signature unturned") << QList<int>{sign} << 0 << 320 << 240 << true;
    QTest::newRow("signature on and off") << QList<int>{sign, sign} << 0 << 320 << 240 << false;
    QTest::newRow("rotation, horizontal flip") << QList<int>{rotate, mirror} << 7 << 240 << 320 << false;
    QTest::newRow("horizontal flip, rotation") << QList<int>{mirror, rotate} << 4 << 240 << 320 << false;
    QTest::newRow("vertical flip") << QList<int>{flip} << 2 << 320 << 240 << false;
    QTest::newRow("two rotations, signed") << QList<int>{sign, rotate, rotate} << 5 << 320 << 240 << true;
    QTest::newRow("three rotations") << QList<int>{rotate, rotate, rotate} << 6 << 240 << 320 << false;
    QTest::newRow("four rotations") << QList<int>{rotate, rotate, rotate, rotate} << 0 << 320 << 240 << false;
}

void OpenPreviewTest::confirmingHandsTheChosenShapeToTheEngine()
{
    QFETCH(QList<int>, presses);
    QFETCH(int, orientation);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, signature);

    auto state = usedState();
    Harness h(*state);
    QVERIFY(h.preview(halvesVideo()));
    for (int id : presses)
        h.button(id)->click();
    const QRect expectedRect = fittedPictureRect(width, height);
    QCOMPARE(h.panel->pictureArea().lastPictureRect(), expectedRect);

    h.dialog.accept();
    QCOMPARE(h.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(geometryOf(h.engine), (Geometry{orientation, width, height, signature}));
    // The preview is closed before the dialog ends.
    QCOMPARE(state->player.videoHeight, 0);
}

void OpenPreviewTest::anotherFileStartsUnturnedAndUnsigned()
{
    auto state = usedState();
    Harness h(*state);
    QVERIFY(h.preview(halvesVideo()));
    h.signatureBox()->click();
    h.button(IDC_PREVIEW_ROTATE)->click();
    QVERIFY(state->player.signatureOn);

    QVERIFY(h.preview(movingVideo()));
    QVERIFY(h.panel->isPreviewOk());
    QVERIFY(!h.signatureBox()->isChecked());
    QCOMPARE(state->player.orientation, 0);
    QCOMPARE(state->player.quarterTurns, 0);
    QVERIFY(!state->player.signatureOn);
    QCOMPARE(h.panel->pictureArea().lastPictureRect(), fittedPictureRect(64, 48));

    h.dialog.accept();
    QCOMPARE(geometryOf(h.engine), (Geometry{0, 64, 48, false}));
}

void OpenPreviewTest::sliderShowsOtherFrames()
{
    auto state = usedState();
    Harness h(*state);
    QVERIFY(h.preview(movingVideo()));
    auto *slider = qobject_cast<platform::TrackBar *>(platform::findControl(h.panel, IDC_PREVIEW_POSITION));
    QTRY_COMPARE(slider->maximum(), 29);

    const auto showFrame = [&](int position) {
        platform::sendMessage(slider->handle(), TBM_SETPOS, 1, position);
        h.panel->procedure(WM_HSCROLL, 0, 0);
        return h.panel->pictureArea().snapshot();
    };
    const QImage early = showFrame(1);
    const QImage late = showFrame(20);
    QVERIFY(early != late);
    QCOMPARE(showFrame(1), early);
}

void OpenPreviewTest::anotherFolderEndsThePreview()
{
    auto state = usedState();
    Harness h(*state);
    QVERIFY(h.preview(halvesVideo()));
    h.signatureBox()->click();
    QVERIFY(h.signatureBox()->isChecked());

    const QString parent =
        QFileInfo(QFileInfo(QString::fromStdString(halvesVideo())).absolutePath()).absolutePath();
    h.dialog.setDirectory(parent);
    QTRY_VERIFY(!h.panel->isPreviewOk());
    QVERIFY(!h.signatureBox()->isChecked());
    // Without a preview the panel paints the "Preview" picture again.
    PreviewPictureArea expected;
    expected.draw(defaultPreviewPicture());
    QCOMPARE(h.shownArea(), expected.snapshot());
}

void OpenPreviewTest::cancellingLeavesTheEngineAlone()
{
    auto state = usedState();
    {
        Harness h(*state);
        h.engine.setOutputGeometry(5, 11, 22, true);
        QVERIFY(h.preview(halvesVideo()));
        h.button(IDC_PREVIEW_ROTATE)->click();
        h.dialog.reject();
        QCOMPARE(geometryOf(h.engine), (Geometry{5, 11, 22, true}));
    }
    QCOMPARE(state->player.videoHeight, 0);

    // Cancelled while the preview is still opening: the thread is waited for, not left behind.
    {
        Harness h(*state);
        h.engine.setOutputGeometry(5, 11, 22, true);
        QVERIFY(h.select(halvesVideo()));
        QVERIFY(h.panel->hasPreviewThread());
        h.dialog.reject();
        delete h.panel; // what the dialog's end does to its panel
        QCOMPARE(geometryOf(h.engine), (Geometry{5, 11, 22, true}));
    }
    QCOMPARE(state->player.videoHeight, 0);
}

void OpenPreviewTest::aFileThatIsNoVideoKeepsThePanelEmptyAndIsAccepted()
{
    auto state = usedState();
    Harness h(*state);
    h.engine.setOutputGeometry(3, 240, 320, true);
    QVERIFY(h.preview(halvesVideo()));
    QVERIFY(h.controlsEnabled());

    QVERIFY(h.preview(notAVideo()));
    QVERIFY(!h.panel->isPreviewOk());
    QVERIFY(h.controlsDisabled());
    // The "Preview" picture, black with white letters, fills the whole area.
    PreviewPictureArea expected;
    expected.draw(defaultPreviewPicture());
    QCOMPARE(h.panel->pictureArea().snapshot(), expected.snapshot());
    QCOMPARE(h.shownArea(), expected.snapshot());
    int white = 0;
    const QImage picture = expected.snapshot();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            white += qGray(picture.pixel(x, y)) > 200 ? 1 : 0;
    QVERIFY(white > 20);
    // Only the lower part holds the word.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < picture.width(); ++x)
            QVERIFY(colourOf(picture.pixel(x, y)) == Colour::Black);

    h.dialog.accept();
    QCOMPARE(h.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(QFileInfo(h.dialog.selectedFiles().value(0)).fileName(), QStringLiteral("not-a-video.avi"));
    QCOMPARE(geometryOf(h.engine), (Geometry{0, 0, 0, false}));
}

void OpenPreviewTest::theFirstSelectionAfterStartIsIgnored()
{
    OpenPreviewState state;
    {
        // Not shown, so the selection below is the first notice of the run.
        Harness h(state, false);
        QVERIFY(h.select(halvesVideo()));
        QVERIFY(state.firstSelectionSeen);
        QVERIFY(!h.panel->hasPreviewThread());
        QVERIFY(h.controlsDisabled());
        QVERIFY(h.preview(movingVideo()));
        QVERIFY(h.controlsEnabled());
    }
    {
        // A later dialog's opening notice selects nothing; the user's first choice previews.
        Harness h(state);
        QVERIFY(!h.panel->hasPreviewThread());
        QVERIFY(h.preview(halvesVideo()));
        QVERIFY(h.panel->isPreviewOk());
    }
}

void OpenPreviewTest::aConfirmationAfterThePreviewIsGivenUpOpensUnturned()
{
    // A confirmation that comes while the thread still opens the file waits 200 ms at most;
    // whatever the thread makes of it, no thread is left and the player is closed.
    auto state = usedState();
    Harness h(*state);
    h.engine.setOutputGeometry(3, 1, 2, true);
    QVERIFY(h.select(halvesVideo()));
    QVERIFY(h.panel->hasPreviewThread());
    h.dialog.accept();
    QVERIFY(!h.panel->hasPreviewThread());
    QCOMPARE(state->player.videoHeight, 0);
    const Geometry got = geometryOf(h.engine);
    QVERIFY2(got == (Geometry{0, 320, 240, false}) || got == (Geometry{0, 0, 0, false}), toString(got));
}

TVR_QTEST_MAIN(OpenPreviewTest)
#include "open_preview_test.moc"
