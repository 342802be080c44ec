// The program's open and save dialog for experiment files: it starts in the last data folder, offers the
// experiment files and all files, gives a name typed without extension the experiment extension, and its
// "Lab Name" button lets the user build the name by the lab's naming scheme instead of browsing.
#pragma once

#include <QFileDialog>
#include <string>

class CKivexFileDialogV2 : public QFileDialog
{
    Q_OBJECT

public:
    enum Control
    {
        IDC_LAB_NAME = 1599,
    };

    explicit CKivexFileDialogV2(bool open, QWidget* parent = nullptr);

    // Starts in the path's folder with its file name filled in.
    void Propose(const std::string& path);
    // IDOK when a file was chosen or a lab name accepted, else IDCANCEL.
    int DoModal();
    // The chosen full path; valid after DoModal returned IDOK.
    std::string GetFileName() const;
    bool IsLabName() const { return m_bLab; }

    // The file-type list: the experiment files and all files.
    static QStringList Filters();
    // A path whose file part has no dot gets the experiment extension in upper case.
    static std::string WithExtension(const std::string& path);

    // "Lab Name": runs the lab dialog; an accepted name ends this dialog. In a save dialog an existing file
    // is only replaced when the user agrees, as with a name chosen in the file list.
    void OnLabName();

private:
    bool m_bOpen;
    bool m_bLab = false;
    std::string m_strLabPath;
    std::string m_strProposed;
};
