// A translated profile: its modules in statement order (owned), the error of its last translation, the path
// of its ".prf" file and a modified flag. A DTI module ends a run segment: the runner sends one segment at a
// time.
#pragma once

#include "modules/ModuleBase.h"
#include "profile/TranslationError.h"

#include <memory>
#include <string>
#include <vector>

class CV6Profile
{
public:
    // The path name and title of a profile that has no file.
    static constexpr const char* kUntitledName = "Untitled Profile";

    using ModulePtr = std::unique_ptr<CModuleBase>;

    CV6Profile() = default;
    virtual ~CV6Profile() = default;
    CV6Profile(const CV6Profile&) = delete;
    CV6Profile& operator=(const CV6Profile&) = delete;

    // Replaces the modules by those of the text; allowed: the keyword codes the stimulator supports (none or
    // empty: all). On false the profile holds no modules and GetError says why.
    bool Translate(const std::string& text, const std::vector<int>* allowed, bool rangeCheck);
    const CTranslationError& GetError() const { return m_error; }

    // Every module's statement, joined by line feeds (none after the last).
    std::string GetText() const;

    int GetSize() const { return static_cast<int>(m_modules.size()); }
    CModuleBase* GetAt(int index) const { return m_modules.at(index).get(); }
    void Add(ModulePtr module) { m_modules.push_back(std::move(module)); }

    // Moves all modules of the source into this profile so that the first stands at the position.
    bool InsertModules(int position, std::unique_ptr<CV6Profile> source);
    // Removes the modules first..last (last clamped to the end). Without deleteModules the removed modules
    // are handed to the caller instead of being deleted.
    std::vector<ModulePtr> RemoveModules(int first, int last, bool deleteModules);
    std::vector<ModulePtr> RemoveAll(bool deleteModules) { return RemoveModules(0, GetSize() - 1, deleteModules); }

    void SetModified(bool modified) { m_bModified = modified; }
    bool IsModified() const { return m_bModified; }

    // Stores the path with the extension ".prf".
    void SetPathName(const std::string& path);
    bool IsUntitled() const { return m_bUntitled; }
    std::string GetPathName() const;
    std::string GetTitle() const;

    // Segments end at DTI modules.
    int GetSegmentStart(int index) const;
    int GetSegmentNumber(int index) const;
    double GetSegmentDuration(int index) const;
    // The stimulus value at the start and end of the module, followed from the last module before it that
    // sets an absolute value. False when no such module exists or a module on the way does not keep the
    // stimulus.
    bool GetModuleStimulusValues(int index, double& startValue, double& endValue) const;

private:
    bool IsDTI(int index) const { return m_modules[index]->GetModuleType() == ModuleType::DTI; }

    std::vector<ModulePtr> m_modules;
    CTranslationError m_error;
    std::string m_strPath;
    bool m_bModified = false;
    bool m_bUntitled = true;
};
