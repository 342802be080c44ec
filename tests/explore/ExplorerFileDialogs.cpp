// The user in front of a file dialog: which file of the exploration's folder to open, or which name to save as.
#include "Explorer.h"

#include "NameChecks.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

bool CExplorer::AnswerFileDialog(QFileDialog* dialog)
{
    // The program's own name for a recording, from the lab's naming scheme.
    if (std::exchange(m_wantLabName, false))
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Lab Name" && button->isVisible() && button->isEnabled())
            {
                Log("file dialog \"" + dialog->windowTitle() + "\": Lab Name");
                button->click();
                return true;
            }
    if (Chance(25))
    {
        Log("cancel the file dialog \"" + dialog->windowTitle() + "\"");
        dialog->reject();
        return true;
    }
    if (AcceptProposal(dialog))
        return true;
    const QString name = FileToChoose(dialog);
    if (name.isEmpty())
    {
        Log("cancel the file dialog \"" + dialog->windowTitle() + "\": nothing to open");
        dialog->reject();
        return true;
    }
    Log("file dialog \"" + dialog->windowTitle() + "\": " + name);
    AcceptFileName(dialog, name);
    return true;
}

// The name the program proposes in a save dialog, kept as it is when no such file exists yet (so that none of
// the exploration's own files is written over). The proposal names the file as the program knows it: a name
// outside ASCII shows as given.
bool CExplorer::AcceptProposal(QFileDialog* dialog)
{
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (dialog->acceptMode() != QFileDialog::AcceptSave || !edit || edit->text().isEmpty() || !Chance(20))
        return false;
    const QString path = dialog->directory().filePath(edit->text());
    if (QFileInfo::exists(path))
        return false;
    Log("file dialog \"" + dialog->windowTitle() + "\": the proposed " + path);
    if (const std::string why = GarbledText(path); !why.empty())
        m_options.fail("the file dialog proposes " + path.toStdString() + ": " + why);
    if (m_options.given)
        m_options.given->insert(path.toStdString());
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

// A new name for a file saved by the exploration, outside ASCII as a user's own language gives it.
QString CExplorer::NewSaveName(const QString& suffix)
{
    return QString("explored-%1 Ölprobe Боль.%2").arg(++m_savedFiles).arg(suffix);
}

void CExplorer::AcceptFileName(QFileDialog* dialog, const QString& name)
{
    // Typed into the name field, as a user does: selectFile() leaves the field alone while it has the focus, and
    // the dialog would take the folder for the answer. A name that exists in a save dialog brings Qt's own
    // question whether to replace it, which the next steps answer.
    const QString path = QDir(QString::fromStdString(m_options.folder)).filePath(name);
    if (m_options.given && dialog->acceptMode() == QFileDialog::AcceptSave)
        m_options.given->insert(path.toStdString());
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
        edit->setText(path);
    else
        dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
}

// A file of the exploration's folder that the dialog's filters show (its first filter mostly, every file
// otherwise), or in a save dialog mostly a new name.
QString CExplorer::FileToChoose(QFileDialog* dialog)
{
    static const QRegularExpression lastGroup(R"(\(([^()]*)\)\s*$)");
    std::vector<QStringList> filters;
    for (const QString& filter : dialog->nameFilters())
        if (const QRegularExpressionMatch match = lastGroup.match(filter); match.hasMatch())
            filters.push_back(match.captured(1).split(' ', Qt::SkipEmptyParts));
    const QStringList patterns = filters.empty() ? QStringList{"*"} : filters[Chance(70) ? 0 : Random(filters.size())];
    QStringList existing = QDir(QString::fromStdString(m_options.folder)).entryList(patterns, QDir::Files);
    if (dialog->acceptMode() == QFileDialog::AcceptSave)
    {
        // Over a file saved before, never over the files the exploration opens.
        existing = existing.filter(QRegularExpression("^explored-"));
        if (existing.isEmpty() || Chance(70))
        {
            const QString suffix = dialog->defaultSuffix().isEmpty() ? "kvx" : dialog->defaultSuffix();
            return NewSaveName(suffix);
        }
        return existing[static_cast<qsizetype>(Random(existing.size()))];
    }
    if (existing.contains(m_wantedFile))
        return std::exchange(m_wantedFile, QString());
    if (existing.isEmpty())
        return {};
    // Each of the exploration's files once in each kind of dialog that shows it before any twice, so that every
    // loader gets its files (the older versions, the damaged and the large one, a trace through "All files") in a
    // run; then the profile with the rating modules more often than the others.
    QStringList all;
    for (const QStringList& filter : filters)
        all += QDir(QString::fromStdString(m_options.folder)).entryList(filter, QDir::Files);
    QStringList unopened;
    const QString kind = dialog->nameFilters().join(';') + '|';
    for (const QString& name : all)
        if (!name.startsWith("explored-") && !m_chosenFiles.contains(kind + name))
            unopened += name;
    if (!unopened.isEmpty() && Chance(70))
    {
        const QString name = unopened[static_cast<qsizetype>(Random(unopened.size()))];
        m_chosenFiles.insert(kind + name);
        return name;
    }
    if (existing.contains("ratings.prf") && Chance(50))
        return "ratings.prf";
    return existing[static_cast<qsizetype>(Random(existing.size()))];
}
