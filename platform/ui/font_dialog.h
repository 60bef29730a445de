// The font dialog: Qt's font chooser (family, style, size, underline, strike-out) with a text
// colour beside it, limits on the size, and OK and Cancel.
#pragma once

#include <QDialog>
#include <QFont>

#include <cstdint>

class QComboBox;
class QFontDialog;

namespace platform {

// What the dialog starts from and, after OK, what the user chose.
struct FontRequest {
    QFont font;                // in: the font shown first; out: the chosen font
    std::uint32_t colour = 0;  // text colour 0x00BBGGRR; in, and out after OK
    bool effects = true;       // offer the text colour; without it the colour is left as it is
    bool scalableOnly = false; // list scalable faces only
    int minPointSize = 0;      // when maxPointSize > 0, the sizes OK accepts, in points
    int maxPointSize = 0;
    int pointSizeTenths = 0; // out: the chosen size in tenths of a point
};

// The names and colours (0x00BBGGRR) of the colour list, in its order.
struct NamedColour {
    const char *name;
    std::uint32_t colour;
};
inline constexpr NamedColour kFontDialogColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
// The list's entry for a starting colour that is none of the named ones.
inline constexpr const char *kCustomColourName = "Custom";

// The dialog window ("Font"). Its chooser is the child QFontDialog named "fontChooser", its
// colour list the QComboBox named "colour" (item data: the colour). OK refuses a size outside
// the limits with a message and stays open; Escape, Cancel and the close box end it with 0.
// User-interface thread only.
class FontDialog final : public QDialog {
    Q_OBJECT

public:
    FontDialog(QWidget *owner, const FontRequest &request);

    QFontDialog *chooser() const { return chooser_; }
    QComboBox *colourList() const { return colourList_; }

    // The request as the dialog's controls now show it.
    FontRequest chosen() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FontRequest request_;
    QFontDialog *chooser_ = nullptr;
    QComboBox *colourList_ = nullptr;
};

// Shows the dialog modally over owner. After OK writes the chosen font, colour and size into
// request and returns true; after Cancel returns false and leaves request as it was.
bool chooseFont(QWidget *owner, FontRequest &request);

} // namespace platform
