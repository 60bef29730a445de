// Toolbar: images cut from the strip, commands, the indeterminate state and tool tips.
#include "platform/ui/control_id.h"
#include "platform/ui/tool_bar.h"
#include "platform/window/window_registry.h"
#include "tests/support/qtest_main.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <vector>

namespace {

// Indexed by image number, so a strip can have at most six images.
const QColor kImageColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};

// A strip of count solid images of the size, each its own colour.
QPixmap colourStrip(int count, QSize size)
{
    // The images lie side by side: with a width of 21, image 2 starts at x = 42.
    QPixmap strip(size.width() * count, size.height());
    QPainter painter(&strip);
    for (int i = 0; i < count; ++i)
        painter.fillRect(QRect(QPoint(i * size.width(), 0), size), kImageColours[i]);
    return strip;
}

// A shown toolbar with six buttons that collects the commands it sends.
struct SequenceBar {
    SequenceBar() : parent(), bar(&parent, 214, colourStrip(6, QSize(21, 16)), QSize(21, 16))
    {
        const std::pair<int, const char *> buttons[] = {
            {1007, "new sequence"},    {40023, "Play sequences"}, {1026, "Delete sequences"},
            {40020, "Save sequences"}, {1027, "One sequence up"}, {1028, "One sequence down"}};
        int image = 0;
        // Images are numbered in the order of adding, independently of the command numbers, which
        // follow no order.
        for (const auto &[command, tip] : buttons)
            bar.addButton(image++, command, tip);
        bar.setGeometry(0, 134, 170, 32);
        bar.onCommand = [this](int command) { commands.push_back(command); };
        parent.resize(535, 500);
        parent.show();
    }
    // Declared before bar, which takes its address. Members are destroyed in reverse, so the bar
    // is gone before its parent, which would otherwise delete it as a child.
    QWidget parent;
    platform::ToolBar bar;
    std::vector<int> commands;
};

} // namespace

// Finds toolbar buttons by command number and checks their look, their clicks and their tips. Two
// tests share the SequenceBar fixture, whose command list shows which clicks got through; the tip
// test builds a bar with a single button of another image size.
class ToolBarTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsShowTheirStripImagesInOrder();
    void clicksSendCommandsUnlessIndeterminate();
    void toolTipsCarryTheTexts();
};

void ToolBarTest::buttonsShowTheirStripImagesInOrder()
{
    SequenceBar f;
    QCOMPARE(platform::controlId(&f.bar), 214);
    QVERIFY(platform::windowHandle(&f.bar) == f.bar.handle());
    QCOMPARE(f.bar.buttonCount(), 6);
    // Adding buttons never resizes or moves the toolbar; the six 28-pixel buttons fit its 170.
    QCOMPARE(f.bar.geometry(), QRect(0, 134, 170, 32));
    const int commands[] = {1007, 40023, 1026, 40020, 1027, 1028};
    // Running left edge: the buttons touch without gaps, and six of 28 end at 168, inside the
    // width of 170.
    int x = 0;
    for (int i = 0; i < 6; ++i) {
        QAbstractButton *button = f.bar.button(commands[i]);
        QVERIFY(button != nullptr);
        // The button is 7 wider and 6 higher than its 21 by 16 image; the 16 by 16 image in the
        // tip test gives 23 by 22 in the same way.
        QCOMPARE(button->size(), QSize(28, 22));
        QCOMPARE(button->x(), x);
        x += button->width();
        QVERIFY(button->text().isEmpty());
        QVERIFY(f.bar.isButtonEnabled(commands[i]));
        const QImage image = button->icon().pixmap(QSize(21, 16)).toImage();
        QCOMPARE(image.size(), QSize(21, 16));
        // A pixel from the middle of the image: a wrong cut offset by a whole image would show
        // another colour.
        QCOMPARE(QColor(image.pixel(10, 8)), kImageColours[i]);
    }
    QVERIFY(x <= f.bar.width());
    // An unknown command finds no button and counts as not enabled.
    QCOMPARE(f.bar.button(4242), nullptr);
    QVERIFY(!f.bar.isButtonEnabled(4242));
}

void ToolBarTest::clicksSendCommandsUnlessIndeterminate()
{
    SequenceBar f;
    QTest::mouseClick(f.bar.button(40023), Qt::LeftButton);
    QCOMPARE(f.commands, std::vector<int>{40023});

    for (int command : {1007, 1026, 40023, 40020, 1027, 1028})
        f.bar.setButtonEnabled(command, false);
    f.bar.setButtonEnabled(4242, false); // unknown: ignored
    for (int command : {1007, 1026, 40023, 40020, 1027, 1028}) {
        QVERIFY(!f.bar.isButtonEnabled(command));
        QTest::mouseClick(f.bar.button(command), Qt::LeftButton);
    }
    // Still only the first click: none of the six disabled buttons sent its command.
    QCOMPARE(f.commands, std::vector<int>{40023});

    f.bar.setButtonEnabled(1007, true);
    QTest::mouseClick(f.bar.button(1007), Qt::LeftButton);
    // Enabling 1007 must leave 1026 disabled, so this click adds nothing.
    QTest::mouseClick(f.bar.button(1026), Qt::LeftButton);
    QCOMPARE(f.commands, (std::vector<int>{40023, 1007}));

    // Enabled-ness is the button's own, whatever its parents' state.
    f.parent.setEnabled(false);
    // QWidget::isEnabled would be false for both buttons now, because a disabled parent disables
    // its children; isButtonEnabled has to tell them apart.
    QVERIFY(f.bar.isButtonEnabled(1007));
    QVERIFY(!f.bar.isButtonEnabled(1026));
}

void ToolBarTest::toolTipsCarryTheTexts()
{
    QWidget parent;
    platform::ToolBar bar(&parent, 212, colourStrip(1, QSize(16, 16)), QSize(16, 16));
    bar.addButton(0, 40000, "Open (Ctrl+O)");
    bar.setGeometry(0, 0, 235, 30);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QAbstractButton *open = bar.button(40000);
    QCOMPARE(open->size(), QSize(23, 22));

    // A disabled button must show its tip as well.
    for (bool enabled : {true, false}) {
        bar.setButtonEnabled(40000, enabled);
        QToolTip::hideText();
        const QPoint at = open->rect().center();
        // The event is made by hand, with the point in both button and screen coordinates, so the
        // test does not depend on a real pointer or the hover delay.
        QHelpEvent hover(QEvent::ToolTip, at, open->mapToGlobal(at));
        QCoreApplication::sendEvent(open, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Open (Ctrl+O)"));
    }
}

TVR_QTEST_MAIN(ToolBarTest)
#include "tool_bar_test.moc"
