// A file name of the laboratory's naming scheme, e.g. AB01C02_0_F3.KVX: new letter, series letter, series
// number, experiment type letter, run number, "_", edit number and an optional "_" and fiber of up to three
// letters or digits. Lab files live in the install folder's "Data/<NS>/<NSnn>" folder.
// Every field always holds a valid value: the setters fall back to the field's default.
#pragma once

#include <string>

class CLabFileName
{
public:
    explicit CLabFileName(const std::string& fileName = std::string());
    virtual ~CLabFileName() = default;

    std::string GetFileName() const;
    std::string GetFolder() const;
    std::string GetFullPath() const;
    // True when the name given to the constructor survives parsing and composing, letter case aside.
    bool IsLabFileName() const;
    static std::string GetExtension();

    void SetNewLetter(const std::string& text) { m_strNewLetter = ValidLetter(text); }
    void SetSeriesLetter(const std::string& text) { m_strSeriesLetter = ValidLetter(text); }
    void SetSeriesNumber(const std::string& text) { m_strSeriesNumber = ValidTwoDigits(text); }
    void SetExpLetter(const std::string& text) { m_strExpLetter = ValidLetter(text); }
    void SetRunNumber(const std::string& text) { m_strRunNumber = ValidTwoDigits(text); }
    void SetEditNumber(const std::string& text);
    void SetFiber(const std::string& text);

    std::string GetNewLetter() const { return m_strNewLetter; }
    std::string GetSeriesLetter() const { return m_strSeriesLetter; }
    std::string GetSeriesNumber() const { return m_strSeriesNumber; }
    std::string GetExpLetter() const { return m_strExpLetter; }
    std::string GetRunNumber() const { return m_strRunNumber; }
    std::string GetEditNumber() const { return m_strEditNumber; }
    std::string GetFiber() const { return m_strFiber; }

private:
    void ParseFileName();
    static std::string ValidLetter(const std::string& text);
    static std::string ValidTwoDigits(const std::string& text);

    std::string m_strFileName;
    std::string m_strNewLetter;
    std::string m_strSeriesLetter;
    std::string m_strSeriesNumber;
    std::string m_strExpLetter;
    std::string m_strRunNumber;
    std::string m_strEditNumber;
    std::string m_strFiber;
};
