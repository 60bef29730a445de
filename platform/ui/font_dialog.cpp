// The font dialog: Qt's chooser embedded without its own buttons, the colour list and the size
// limits that OK enforces.
#include "platform/ui/font_dialog.h"

#include "platform/ui/message_box.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr int kSwatchSide = 12;

QColor qColourOf(std::uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                  static_cast<int>((colour >> 16) & 0xFFu));
}

void addColour(QComboBox *list, const QString &name, std::uint32_t colour)
{
    QPixmap swatch(kSwatchSide, kSwatchSide);
    swatch.fill(qColourOf(colour));
    list->addItem(QIcon(swatch), name, QVariant::fromValue<uint>(colour));
}

// The chooser finds a font's style by name and, when the font names none of the family's
// styles, starts on the family's first one, often an oblique. Name the style that matches the
// font: same slant, nearest weight, and of those the plainest (shortest) name, "Book" before
// "Condensed". A family that is not installed becomes the one the font resolves to.
QFont withMatchingStyle(QFont font)
{
    QString family = font.family();
    if (!QFontDatabase::families().contains(family))
        family = QFontInfo(font).family();
    font.setFamily(family);
    const bool slanted = font.italic();
    QString best;
    int bestScore = 0;
    for (const QString &style : QFontDatabase::styles(family)) {
        const QFontInfo face(QFontDatabase::font(family, style, 12));
        const bool faceSlanted = face.style() != QFont::StyleNormal;
        const int score = (faceSlanted != slanted ? 1000000 : 0) +
                          std::abs(QFontDatabase::weight(family, style) - font.weight()) * 1000 +
                          static_cast<int>(style.size());
        if (best.isEmpty() || score < bestScore) {
            best = style;
            bestScore = score;
        }
    }
    if (!best.isEmpty())
        font.setStyleName(best);
    return font;
}

bool isEnter(const QKeyEvent *key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

} // namespace

FontDialog::FontDialog(QWidget *owner, const FontRequest &request) : QDialog(owner), request_(request)
{
    setWindowTitle(QStringLiteral("Font"));

    chooser_ = new QFontDialog(this);
    chooser_->setObjectName(QStringLiteral("fontChooser"));
    chooser_->setWindowFlags(Qt::Widget);
    QFontDialog::FontDialogOptions options = QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog;
    if (request.scalableOnly)
        options |= QFontDialog::ScalableFonts;
    chooser_->setOptions(options);
    // The chooser lists sizes in points; a font asked for in pixels shows the points it has.
    QFont first = request.font;
    if (first.pointSizeF() <= 0)
        first.setPointSizeF(QFontInfo(first).pointSizeF());
    chooser_->setCurrentFont(withMatchingStyle(first));
    // A dialog inside a dialog would end itself on Escape and Return; they belong to this one.
    chooser_->installEventFilter(this);

    colourList_ = new QComboBox(this);
    colourList_->setObjectName(QStringLiteral("colour"));
    int current = -1;
    for (const NamedColour &entry : kFontDialogColours) {
        if (entry.colour == request.colour)
            current = colourList_->count();
        addColour(colourList_, QString::fromLatin1(entry.name), entry.colour);
    }
    if (current < 0) {
        current = colourList_->count();
        addColour(colourList_, QString::fromLatin1(kCustomColourName), request.colour);
    }
    colourList_->setCurrentIndex(current);

    auto *colourRow = new QHBoxLayout;
    auto *colourLabel = new QLabel(QStringLiteral("Color:"), this);
    colourLabel->setBuddy(colourList_);
    colourRow->addWidget(colourLabel);
    colourRow->addWidget(colourList_);
    colourRow->addStretch();
    colourLabel->setVisible(request.effects);
    colourList_->setVisible(request.effects);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &FontDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FontDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chooser_);
    layout->addLayout(colourRow);
    layout->addWidget(buttons);
    chooser_->show();
}

FontRequest FontDialog::chosen() const
{
    FontRequest result = request_;
    result.font = chooser_->currentFont();
    if (request_.effects)
        result.colour = colourList_->currentData().toUInt();
    result.pointSizeTenths = static_cast<int>(std::lround(result.font.pointSizeF() * 10.0));
    return result;
}

void FontDialog::accept()
{
    if (request_.maxPointSize > 0) {
        const double points = chooser_->currentFont().pointSizeF();
        if (points < request_.minPointSize || points > request_.maxPointSize) {
            messageBox(this,
                       "Size must be between " + std::to_string(request_.minPointSize) + " and " +
                           std::to_string(request_.maxPointSize) + " points.",
                       "Font", MB_OK | MB_ICONWARNING);
            return;
        }
    }
    QDialog::accept();
}

bool FontDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == chooser_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (isEnter(key)) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool chooseFont(QWidget *owner, FontRequest &request)
{
    FontDialog dialog(owner, request);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request = dialog.chosen();
    return true;
}

} // namespace platform
