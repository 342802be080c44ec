// "Conversion Progress": a modeless box that shows how far an experiment file has been read.
#pragma once

#include <QDialog>

class CKVXArchive;
class QProgressBar;

class CConversionDlg : public QDialog
{
    Q_OBJECT

public:
    enum Control
    {
        IDC_PROGRESS = 1000,
    };

    // Shows itself at once, the bar at 0 of 100.
    explicit CConversionDlg(QWidget* parent = nullptr);
    // The bar follows the archive's read position.
    void SetProgress(const CKVXArchive& archive);
    int GetProgress() const;

private:
    QProgressBar* m_pProgress;
};
