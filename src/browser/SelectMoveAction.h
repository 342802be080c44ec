// The question after one substream was dropped on another of its kind: insert it next to the other, or combine
// the elements of the two. The choice is remembered for the next time.
#pragma once

#include "run_data/TreeDrop.h"

#include <QDialog>

class QRadioButton;

class CSelectMoveAction : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kInsert = 0;
    static constexpr int kCombine = 1;

    explicit CSelectMoveAction(QWidget* parent = nullptr);
    // Runs the dialog modally: Move, Combine, or Cancel.
    static DropAction Ask(QWidget* parent);

    int m_nAction = kInsert;

    void accept() override;

private:
    QRadioButton* m_pInsert;
    QRadioButton* m_pCombine;
};
