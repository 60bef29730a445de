// CompressorChoiceDialog: its template, the category listing and the choice.
#include "converter/compressor_choice_dialog.h"

#include <QAbstractButton>
#include <QComboBox>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/device_interfaces.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"

namespace {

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

// The entry's "FriendlyName", or false when its bag or name cannot be read.
bool friendlyNameOf(IMoniker &entry, std::string &name)
{
    void *raw = nullptr;
    if (FAILED(entry.BindToStorage(nullptr, nullptr, IID_IPropertyBag, &raw)) || raw == nullptr)
        return false;
    ComPtr<IPropertyBag> bag;
    bag.attach(static_cast<IPropertyBag *>(raw));
    VARIANT value;
    VariantInit(&value);
    const bool read = SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR;
    if (read)
        name = platform::utf8FromBstr(value.bstrVal);
    VariantClear(&value);
    return read;
}

} // namespace

CompressorNameTable &compressorNameTable()
{
    static CompressorNameTable table{};
    return table;
}

std::vector<std::string> videoCompressorNames()
{
    std::vector<std::string> names;
    ComPtr<IEnumMoniker> entries;
    {
        void *raw = nullptr;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    &raw)) ||
            raw == nullptr)
            return names;
        ComPtr<ICreateDevEnum> deviceEnum;
        deviceEnum.attach(static_cast<ICreateDevEnum *>(raw));
        if (deviceEnum->CreateClassEnumerator(CLSID_VideoCompressorCategory, entries.put(), 0) != S_OK ||
            !entries)
            return names;
    }
    entries->Reset();
    ComPtr<IMoniker> entry;
    while (entries->Next(1, entry.put(), nullptr) == S_OK && entry) {
        std::string name;
        if (friendlyNameOf(*entry, name) && name.size() <= kMaxCompressorNameBytes)
            names.push_back(std::move(name));
    }
    return names;
}

CompressorChoiceDialog::CompressorChoiceDialog(ConversionJob &job, QWidget *owner) : QDialog(owner), job_(job)
{
    platform::buildDialogContents(this, choiceTemplate());
    setFixedSize(size());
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
        const int row = list_->count();
        if (row >= static_cast<int>(kNameTableRows))
            break;
        list_->insertItem(row, QString::fromStdString(name));
        table[static_cast<std::size_t>(row)].fill('\0');
        name.copy(table[static_cast<std::size_t>(row)].data(), name.size());
    }
    list_->setCurrentIndex(list_->count() > 0 ? 0 : -1);
}

void CompressorChoiceDialog::choose()
{
    const int row = list_->currentIndex();
    const char *name = row >= 0 && row < static_cast<int>(kNameTableRows)
                           ? compressorNameTable()[static_cast<std::size_t>(row)].data()
                           : "";
    setJobText(job_.compressorName, name);
    done(1);
}
