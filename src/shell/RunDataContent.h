// The content of an experiment document: its run data, read from and written to experiment files.
// (The run data stays out of this header, so that windows code can include it.)
#pragma once

#include "shell/KVXDoc.h"

#include <functional>
#include <memory>

class CV7RunData;

// Makes the progress report of one import, given its title: shown while the returned function lives, told
// the position (0 to 100) and a status text.
using ImportProgressFactory =
    std::function<std::function<void(int position, const std::string& status)>(const std::string& title)>;

class CRunDataContent : public IDocumentContent
{
public:
    explicit CRunDataContent(const std::string& rootName, ImportProgressFactory progress = nullptr);
    ~CRunDataContent() override;

    void AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                        double time) override;
    bool HasElements() const override;
    long long GetStorageSize() const override;
    bool Write(const std::string& path, const CKVXDoc& document, const CKVXSubsetFilter* subset,
               std::string& error) override;
    bool Read(const std::string& path, CKVXDoc& document, std::string& error) override;
    void MakeLive(bool live) override;
    void SetDocument(CKVXDoc* document) override;
    void OnRenamed() override;
    bool IsModified() const override;
    void SetModified(bool modified) override;
    bool TakeIDShortage() override;

    CV7RunData& GetRunData() { return *m_pRunData; }

    // Makes run-data content for documents; imports of trace files report to the progress given.
    static CKVXDoc::ContentFactory Factory(ImportProgressFactory progress = nullptr);

private:
    std::unique_ptr<CV7RunData> m_pRunData;
    ImportProgressFactory m_importProgress;
};
