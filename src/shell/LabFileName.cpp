/*
 * Takes a file name apart by fixed character positions and puts a name and a path together again
 * from the fields. The constructor runs the parser, which passes the pieces through the same
 * setters that callers use, so a bad piece becomes its default there. Composing reads the fields
 * alone; the text first given is kept just for the comparison in IsLabFileName.
 */
#include "shell/LabFileName.h"

#include "app_core/KivexApp.h"

#include <cctype>

namespace
{
// The cast matters: isalpha is undefined for a negative char.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The characters at pos, or "?" (which every setter turns into its default) when the name is too short.
std::string Field(const std::string& name, std::size_t pos, std::size_t count)
{
    return name.size() >= pos + count ? name.substr(pos, count) : std::string("?");
}
} // namespace

CLabFileName::CLabFileName(const std::string& fileName) : m_strFileName(fileName) { ParseFileName(); }

void CLabFileName::ParseFileName()
{
    const std::string& name = m_strFileName;
    // AB01C02_0_F3.KVX gives A, B, 01, C, 02, edit number 0 and fiber F3. The separator at
    // position 7 is not looked at here.
    SetNewLetter(Field(name, 0, 1));
    SetSeriesLetter(Field(name, 1, 1));
    SetSeriesNumber(Field(name, 2, 2));
    SetExpLetter(Field(name, 4, 1));
    SetRunNumber(Field(name, 5, 2));
    SetEditNumber(Field(name, 8, 1));
    SetFiber(name.size() >= 10 && name[9] == '_' ? name.substr(10, 3) : std::string("?"));
}

std::string CLabFileName::ValidLetter(const std::string& text)
{
    return !text.empty() && IsLetter(text[0]) ? Upper(text.substr(0, 1)) : std::string("A");
}

std::string CLabFileName::ValidTwoDigits(const std::string& text)
{
    return text.size() >= 2 && IsDigit(text[0]) && IsDigit(text[1]) ? text.substr(0, 2) : std::string("00");
}

void CLabFileName::SetEditNumber(const std::string& text)
{
    m_strEditNumber = !text.empty() && IsDigit(text[0]) ? text.substr(0, 1) : std::string("0");
}

void CLabFileName::SetFiber(const std::string& text)
{
    m_strFiber.clear();
    // Stops at the first other character: the "F3." cut from the name leaves F3, and "?" leaves no
    // fiber.
    for (std::size_t i = 0; i < text.size() && m_strFiber.size() < 3 && IsAlnum(text[i]); ++i)
        m_strFiber += text[i];
    m_strFiber = Upper(m_strFiber);
}

std::string CLabFileName::GetExtension() { return Upper(CKivexApp::GetDocumentExtension()); }

std::string CLabFileName::GetFileName() const
{
    std::string name = m_strNewLetter + m_strSeriesLetter + m_strSeriesNumber + m_strExpLetter + m_strRunNumber + "_" +
                       m_strEditNumber;
    if (!m_strFiber.empty())
        name += "_" + m_strFiber;
    return name + GetExtension();
}

std::string CLabFileName::GetFolder() const
{
    std::string folder = KivexApp().GetInstallFolder();
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const std::string series = m_strNewLetter + m_strSeriesLetter;
    return folder + "/Data/" + series + "/" + series + m_strSeriesNumber;
}

std::string CLabFileName::GetFullPath() const { return GetFolder() + "/" + GetFileName(); }

// A short name or a wrong separator shows up as a difference: "AB" composes to AB00A00_0 plus the
// extension.
bool CLabFileName::IsLabFileName() const { return Upper(m_strFileName) == GetFileName(); }
