// Classifications of the older run files' streams (versions 1 to 11): each sorts the classified stream's
// elements into bins, each bin a stream whose parent is the classified stream.
#pragma once

#include "run_data/conversion/PreVer12Stream.h"

namespace PreVer12
{

// Type words of the stored classifications, tested in this order.
constexpr std::int32_t CLASSIFICATION_FORSTER = 0x04;
constexpr std::int32_t CLASSIFICATION_SON = 0x08;
constexpr std::int32_t CLASSIFICATION_WAVEFORM = 0x02;
constexpr std::int32_t CLASSIFICATION_TEXT = 0x01;

class CClassification
{
public:
    CClassification(CStream* classified, const std::string& name) : m_strName(name), m_pParentStream(classified) {}
    virtual ~CClassification() = default;
    CClassification(const CClassification&) = delete;
    CClassification& operator=(const CClassification&) = delete;

    // The classification record: name, bin count, a stream entry per bin.
    virtual void Load(COlderArchive& ar, bool flag);
    // Puts the element into bin binNumber, making the missing bins up to it first.
    virtual void AddToBin(CStreamElement* element, int binNumber, bool flag);
    // Makes every missing bin up to number n, named "Bin %d" with its number + 1.
    virtual void EnsureBins(int n);
    // Appends a bin of that name ("Bin %d" with the new count when there is none).
    virtual void CreateBin(const std::string* name) = 0;

    const std::string& GetName() const { return m_strName; }
    int GetBinCount() const { return static_cast<int>(m_Bins.size()); }
    CStream* GetBin(int index) const { return m_Bins[static_cast<std::size_t>(index)].get(); }

protected:
    std::string BinName(const std::string* name) const;

    std::vector<std::unique_ptr<CStream>> m_Bins;
    std::string m_strName;
    CStream* m_pParentStream;
};

class CTextClassification : public CClassification
{
public:
    using CClassification::CClassification;
    void CreateBin(const std::string* name) override;
};

class CWaveformClassification : public CClassification
{
public:
    using CClassification::CClassification;
    void CreateBin(const std::string* name) override;
};

class CAutomaticClassification : public CWaveformClassification
{
public:
    using CWaveformClassification::CWaveformClassification;
    void Load(COlderArchive& ar, bool flag) override;

private:
    std::int32_t m_nValue1 = -1;
    std::int32_t m_nValue2 = -1;
};

class CSONClassification : public CAutomaticClassification
{
public:
    using CAutomaticClassification::CAutomaticClassification;
    void Load(COlderArchive& ar, bool flag) override;

private:
    double m_dValue = 0.0;
};

} // namespace PreVer12
