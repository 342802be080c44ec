// Small dialogs of the browser whose results stay in their members for a caller: "Import Properties",
// "Select a New Name", "Set Marker for Counting Stream Elements" and "Shift Text Stream". They are complete,
// but no command of the program opens them yet.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class CCWNumEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// "Import Properties": how a CSV file of waveforms (one per row) is read.
class CImportDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CImportDlg(QWidget* parent = nullptr);
    std::string m_strName;
    double m_dPeriod = 0.0;
    int m_bFirstIsTimeStamp = 0;
    void accept() override;

private:
    QLineEdit* m_pName;
    CCWNumEdit* m_pPeriod;
    QCheckBox* m_pTimeStamp;
};

// "Select a New Name": one text.
class CNewNameDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CNewNameDlg(QWidget* parent = nullptr);
    std::string m_strName;
    void accept() override;

private:
    QLineEdit* m_pName;
};

// "Set Marker for Counting Stream Elements": a named object of the caller's, a side and a time.
class CSetMarkerDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kClearMarkers = 3;
    // The caller's objects by name; the list shows names containing "Discriminator" first, then by text.
    CSetMarkerDlg(std::vector<std::pair<std::string, void*>> objects, QWidget* parent = nullptr);
    int m_nSide = 0; // 0 left, 1 right
    double m_dTime = 0.0;
    void* m_pChosen = nullptr;
    void OnInitDialog();
    void OnClearMarkers() { done(kClearMarkers); }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::pair<std::string, void*>> m_objects;
    QComboBox* m_pList;
    QRadioButton* m_pLeft;
    QRadioButton* m_pRight;
    QLineEdit* m_pTime;
    bool m_bInitialised = false;
};

// "Shift Text Stream": a shift in seconds (negative to the left).
class CShiftStream : public QDialog
{
    Q_OBJECT

public:
    explicit CShiftStream(QWidget* parent = nullptr);
    double m_dShift = 0.0;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CCWNumEdit* m_pShift;
};
