// The experiment document: the live document that acquisition stores into, or an opened experiment file.
// It decides where and when it is saved (temporary file of the live document, rename question, raw-file
// protection, subsets, autosave); its content, the run data and its file format, sits behind
// IDocumentContent. UI thread.
#pragma once

#include "app_core/AppInterfaces.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CKVXDoc;
class CKVXSubsetFilter;

// The run data of a document and its experiment-file form.
class IDocumentContent
{
public:
    virtual ~IDocumentContent() = default;
    virtual void AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                                double time) = 0;
    // True when any substream holds an element.
    virtual bool HasElements() const = 0;
    virtual long long GetStorageSize() const = 0;
    // Writes the document (or the subset of it) to the path; false with the error text set.
    virtual bool Write(const std::string& path, const CKVXDoc& document, const CKVXSubsetFilter* subset,
                       std::string& error) = 0;
    // Reads the file into this content and the document's texts; false with the error text set.
    virtual bool Read(const std::string& path, CKVXDoc& document, std::string& error) = 0;
    // The live document's content is where storage shortcuts store.
    virtual void MakeLive(bool live) {}
    // The document that owns the content: its windows reach the document's path and commands through it.
    virtual void SetDocument(CKVXDoc* document) {}
    // The document now goes on under another file name.
    virtual void OnRenamed() {}
    // Whether anything changed the content since it was last cleared; changes may come from any thread.
    virtual bool IsModified() const { return false; }
    virtual void SetModified(bool modified) {}
    // True the first time it is asked after the content refused a new element because the element IDs of the
    // process are used up.
    virtual bool TakeIDShortage() { return false; }
};

class CKVXDoc : public IExperimentDocument
{
public:
    // Makes the content of a new document, given its root folder name ("Live Data", "Root Folder").
    using ContentFactory = std::function<std::unique_ptr<IDocumentContent>(const std::string& rootName)>;
    // Asks the user for a file name to save under, starting from the proposed path when one is given (its
    // folder and name); empty when cancelled.
    using NameChooser = std::function<std::optional<std::string>(const std::string& proposed)>;

    CKVXDoc(ContentFactory factory, NameChooser chooser);
    ~CKVXDoc() override;

    bool OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    bool Save(const std::string& path, const CKVXSubsetFilter* subset = nullptr);
    // Without a path the user chooses one, starting from proposed when given.
    bool DoSave(const std::string& path, const CKVXSubsetFilter* subset = nullptr,
                const std::string& proposed = std::string());
    void OnFileSave();
    void OnFileSaveAs() { DoSave(std::string()); }
    void OnFileSaveSubset(const CKVXSubsetFilter& subset) { DoSave(std::string(), &subset); }
    // The questions before closing; false when the user cancelled.
    bool SaveModified();
    // Closes without questions or saving: a live document tells the devices and is made read-only.
    void OnCloseDocument();
    // Before the next live document starts, File > New saves what this one recorded under its temporary name.
    bool SaveBeforeNew();

    // IExperimentDocument
    bool IsLive() const override { return m_bLive; }
    double GetTimeOrigin() const override { return m_dTimeOrigin; }
    void AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                        double time) override;
    void OnAutosaveTimer() override;
    void OnFirstSaveTick(double seconds) override;
    long long ComputeStorageSize() const override;
    int GetSizeWarningStep() const override { return m_nSizeWarningCounter * 25; }
    void CountSizeWarning() override { ++m_nSizeWarningCounter; }
    std::string GetFileSizeText() const override;

    std::string GetTemporaryFileName();
    std::string GetTemporaryPath();
    const std::string& GetPathName() const { return m_strPath; }
    std::string GetTitle() const override;
    // The file's name, or "Untitled" before the document is first saved: what names it in its windows' titles.
    std::string GetDocumentName() const;
    // Modified by the document's own edits or by any change of its content.
    bool IsModified() const;
    void SetModifiedFlag(bool modified = true);
    bool IsRawData() const { return m_bRawData; }
    // The raw-data flag a file written now is stored with: only the live document stores its recording as raw;
    // a copy of an opened recording is stored as not raw.
    bool IsStoredAsRaw() const { return m_bRawData && m_bLive; }
    void SetRawData(bool raw) { m_bRawData = raw; }
    void SetClosingThroughFrame(bool closing) { m_bClosingThroughFrame = closing; }
    IDocumentContent* GetContent() const { return m_pContent.get(); }

    // The texts stored with the document.
    std::string m_strNotes;
    std::string m_strRecordingStart = "Unknown";
    std::string m_strSecondNotes;
    std::string m_strBuildInformation;
    int m_nFileVersion = 24;
    // Local wall-clock seconds since 1970 at creation, 0 when unknown; a double as the file holds it.
    double m_creationTime = 0.0;

    // The name a converted file is saved under: "trace.est" becomes "trace_est.kvx", "run.kvx" stays.
    static std::string ConvertedName(const std::string& path);
    // GENERAL setting: the file the live document autosaves into, while the program runs. The program empties it
    // at a clean end, so that the next start after a crash can say where the recording was last saved.
    static constexpr const char* kLiveDocumentSetting = "Live Document";

private:
    bool RenameQuestion();
    // The live document's path goes to the settings whenever it changes.
    void RememberLivePath() const;
    // Drever trace files and experiment files up to version 5 are saved as current files on opening.
    bool IsConvertedOnOpen(const std::string& path) const;
    bool SaveConverted(const std::string& path);
    // False for a recorded file or a read-only one: saving it takes another name.
    bool CanSaveInPlace() const;
    // Where a copy of a file that cannot be saved in place goes: its folder, and the next free edit number of a
    // lab name or the next free "_<n>" after any other name.
    std::string FreeCopyPath() const;

    ContentFactory m_factory;
    NameChooser m_chooser;
    std::unique_ptr<IDocumentContent> m_pContent;
    double m_dTimeOrigin = 0.0;
    bool m_bLive = false;
    bool m_bRawData = true;
    bool m_bModified = false;
    bool m_bClosingThroughFrame = false;
    std::string m_strPath;
    std::string m_strTempName;
    bool m_bTempNameMade = false;
    int m_nSizeWarningCounter = 2;
    bool m_bSaving = false;
    // The live document's first save: when its first change was seen (below 0 not yet), and whether that save
    // was made (or tried: a failure has said so, and the autosave goes on at its period).
    double m_firstChangeSeen = -1.0;
    bool m_bFirstSaveDone = false;
};
