// Chooses the substream that receives pasted elements among the candidates the caller offers.
#pragma once

#include <QDialog>
#include <list>

class CV7Substream;
class QListWidget;

class CPasteTargetDlg : public QDialog
{
    Q_OBJECT

public:
    // An empty candidate list is an internal error.
    explicit CPasteTargetDlg(const std::list<CV7Substream*>& candidates, QWidget* parent = nullptr);

    // The chosen substream after OK.
    CV7Substream* m_pTarget = nullptr;

    void accept() override;

private:
    QListWidget* m_pList;
};
