#include "modules/EnterDataDlg.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"

#include <fstream>

namespace
{
// No form comes near this; a larger file is not read into memory.
constexpr std::uintmax_t kMaxFormFileSize = 16 * 1024 * 1024;
} // namespace

void CEnterDataDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, m_dDuration == 0.0 ? ModuleType::Idle : ModuleType::Wait);
    tag.params[0] = -1.0;
}

std::string CEnterDataDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::EnterData,
                      {FormatNumber(m_dDuration), Quoted(m_strFormName), Quoted(GetSoundList())});
}

std::filesystem::path CEnterDataDlg::GetFormPath(const std::string& name)
{
    // Forms live beside the other user data in the install folder, where the form designer saves them.
    return std::filesystem::path(KivexApp().GetInstallFolder()) / "FRM" / platform::TextToPath(name);
}

bool CEnterDataDlg::LoadForm(const std::string& name)
{
    // A profile names a form file inside the forms folder, nothing else: no folder part, no other file.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return false;
    const std::filesystem::path path = GetFormPath(name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFormFileSize)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    if (file.gcount() != static_cast<std::streamsize>(size) || !m_form.Load(bytes))
        return false;
    SetFormName(name);
    return true;
}
