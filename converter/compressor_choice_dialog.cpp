// CompressorChoiceDialog: its template, the category listing and the choice.
#include "converter/compressor_choice_dialog.h"

#include <QAbstractButton>
#include <QComboBox>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/property_bag_text.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"

namespace {

// Lists the installed video compressors and lets the user pick one for a ConversionJob. The dialog
// is built from a template, its controls are found by id, and fillList then copies each name into
// both the combo box and a process-wide table at the same row. OK reads the name back from the
// table by row and stores it in the job. The command line uses only the listing, so the table's
// row limit does not apply there.
constexpr int kOk = 1;
constexpr int kCancel = 2;

const platform::DialogTemplate &choiceTemplate()
{
    using platform::ControlKind;
    static const platform::DialogTemplate layout{
        IDD_COMPRESSOR_CHOICE,
        converter_text::kChoiceTitle,
        196,
        62,
        {
            {IDC_VIDEO_COMPRESSOR_LABEL, ControlKind::StaticText, converter_text::kVideoCompression, 7, 10,
             66, 8},
            {IDC_VIDEO_COMPRESSOR_LIST, ControlKind::ComboBoxDropDown, "", 76, 8, 113, 90},
            {kOk, ControlKind::DefPushButton, "OK", 42, 38, 50, 14},
            {kCancel, ControlKind::PushButton, "Cancel", 104, 38, 50, 14},
        }};
    return layout;
}

} // namespace

// Starts zeroed. Rows past the current list may still hold names from an earlier opening, so only
// rows below the list's count are meaningful.
CompressorNameTable &compressorNameTable()
{
    static CompressorNameTable table{};
    return table;
}

std::vector<std::string> videoCompressorNames()
{
    std::vector<std::string> names;
    const ComPtr<IEnumMoniker> entries = platform::categoryEntries(CLSID_VideoCompressorCategory);
    if (!entries)
        return names;
    ComPtr<IMoniker> entry;
    while (entries->Next(1, entry.put(), nullptr) == S_OK && entry) {
        std::string name;
        // An unreadable or overlong name skips just this entry and the loop goes on. The limit is
        // 79 bytes, which leaves room for the terminator in an 80-byte row.
        if (platform::readFriendlyName(*entry, name) && name.size() <= kMaxCompressorNameBytes)
            names.push_back(std::move(name));
    }
    return names;
}

CompressorChoiceDialog::CompressorChoiceDialog(ConversionJob &job, QWidget *owner) : QDialog(owner), job_(job)
{
    platform::buildDialogContents(this, choiceTemplate());
    setFixedSize(size());
    // The template must keep a combo box under this id, because the calls below and fillList use
    // list_ directly.
    list_ = qobject_cast<QComboBox *>(platform::findControl(this, IDC_VIDEO_COMPRESSOR_LIST));
    // Text typed into the edit field chooses nothing by itself; only a listed entry is a choice.
    list_->setInsertPolicy(QComboBox::NoInsert);
    if (auto *ok = qobject_cast<QAbstractButton *>(platform::findControl(this, kOk)))
        connect(ok, &QAbstractButton::clicked, this, &CompressorChoiceDialog::choose);
    if (auto *cancel = qobject_cast<QAbstractButton *>(platform::findControl(this, kCancel)))
        connect(cancel, &QAbstractButton::clicked, this, [this] { done(0); });
    fillList();
}

void CompressorChoiceDialog::fillList()
{
    CompressorNameTable &table = compressorNameTable();
    for (const std::string &name : videoCompressorNames()) {
        // The count before insertion is the new entry's position, which keeps list and table rows
        // equal. Names after the thirtieth are not offered.
        const int row = list_->count();
        if (row >= static_cast<int>(kNameTableRows))
            break;
        list_->insertItem(row, QString::fromStdString(name));
        // std::string::copy writes no terminator, so the row is zeroed first; this also clears the
        // tail of a longer earlier name.
        table[static_cast<std::size_t>(row)].fill('\0');
        name.copy(table[static_cast<std::size_t>(row)].data(), name.size());
    }
    list_->setCurrentIndex(list_->count() > 0 ? 0 : -1);
}

void CompressorChoiceDialog::choose()
{
    // The index is -1 when nothing is selected, which yields an empty name.
    const int row = list_->currentIndex();
    const char *name = row >= 0 && row < static_cast<int>(kNameTableRows)
                           ? compressorNameTable()[static_cast<std::size_t>(row)].data()
                           : "";
    // A table row holds at most 79 bytes, so the copy fits. The job is written only here, before
    // the dialog ends.
    setJobText(job_.compressorName, name);
    done(1);
}
