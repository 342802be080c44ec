#include "platform/qt/FileDialogs.h"

#include "platform/qt/QtStrings.h"

#include <QFileDialog>

namespace platform
{

std::string AskFileName(QWidget* parent, bool save, const std::string& folder, const QString& filter,
                        const QString& extension)
{
    QFileDialog dialog(parent, save ? "Save As" : "Open", ToQPath(folder), filter);
    // The program's own dialog on every desktop: a desktop's dialog may add the extension only after its question.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return FromQPath(dialog.selectedFiles().front());
}

} // namespace platform
