// A group box drawn the way dialog templates expect: an etched frame whose top edge runs
// through the middle of the first text line, with the title (if any) interrupting it.
#pragma once

#include <QGroupBox>

namespace platform {

// Only a frame: it takes no mouse events, so the controls and the dialog beneath it get them.
class GroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit GroupBox(const QString &title, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform
