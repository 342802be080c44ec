#include "modules/EnterDataDlg.h"

#include "app_core/KivexApp.h"

#include <fstream>
#include <iterator>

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
    return std::filesystem::path(KivexApp().GetInstallFolder()) / "FRM" / name;
}

bool CEnterDataDlg::LoadForm(const std::string& name)
{
    const std::filesystem::path path = GetFormPath(name);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFormFileSize)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !m_form.Load(bytes))
        return false;
    SetFormName(name);
    return true;
}
