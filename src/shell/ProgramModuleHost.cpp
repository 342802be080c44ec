#include "shell/ProgramModuleHost.h"

#include "shell/ModelessMessageBox.h"
#include "shell/Sound.h"

#include <QObject>

namespace
{
class ModuleSound : public IModuleSound
{
public:
    void SetVolume(int volume) override { m_sound.SetVolume(volume); }
    bool Play() override { return m_sound.Play(); }
    CSound m_sound;
};

// The box stays the program's until it is closed; the handle closes it when it goes first.
class SubjectBox : public ISubjectWindow
{
public:
    SubjectBox(const std::string& text, HWND notify, std::function<void()> closed)
        : m_box(new CModelessMessageBox(text, nullptr, &m_box, notify, -1, -1))
    {
        m_connection = QObject::connect(m_box, &QObject::destroyed, [closed = std::move(closed)] {
            // The handle may be destroyed by this call: nothing of it is touched afterwards.
            if (closed)
                closed();
        });
    }
    ~SubjectBox() override
    {
        QObject::disconnect(m_connection);
        if (m_box)
            m_box->DestroyWindow();
    }

    void DetachNotify() override
    {
        QObject::disconnect(m_connection);
        if (m_box)
            m_box->DetachNotify();
    }

private:
    CModelessMessageBox* m_box;
    QMetaObject::Connection m_connection;
};
} // namespace

std::unique_ptr<IModuleSound> CProgramModuleHost::LoadSound(const std::filesystem::path& path)
{
    auto sound = std::make_unique<ModuleSound>();
    if (!sound->m_sound.Create(path.string(), &m_sounds, 1.0))
        return nullptr;
    return sound;
}

std::unique_ptr<ISubjectWindow> CProgramModuleHost::OpenMessageBox(const std::string& text, HWND notify,
                                                                   std::function<void()> closed)
{
    return std::make_unique<SubjectBox>(text, notify, std::move(closed));
}

void CProgramModuleHost::ShowBlankScreen(HWND owner)
{
    if (m_subject.showBlankScreen)
        m_subject.showBlankScreen(owner);
}

void CProgramModuleHost::HideBlankScreen()
{
    if (m_subject.hideBlankScreen)
        m_subject.hideBlankScreen();
}

std::unique_ptr<ISubjectWindow> CProgramModuleHost::OpenRatingWindow(CVASBase& module)
{
    return m_subject.openRatingWindow ? m_subject.openRatingWindow(module) : nullptr;
}

double CProgramModuleHost::RunRatingPreview(CVASBase& module)
{
    return m_subject.runRatingPreview ? m_subject.runRatingPreview(module) : -1.0;
}
