// Facts about an experiment file: when recording started, the file version and the program that wrote it, the
// path, and the document's notes.
#pragma once

#include <QDialog>
#include <string>

class CKVXDoc;

class CRootPropertiesDlg : public QDialog
{
    Q_OBJECT

public:
    // A missing document is an internal error; the dialog then shows empty facts.
    explicit CRootPropertiesDlg(CKVXDoc* document, QWidget* parent = nullptr);

    // The creation time when known, else the stored recording-start text.
    static std::string RecordingStartText(const CKVXDoc& document);

private:
    void MakeFacts(class QFormLayout* form, CKVXDoc* document);
};
