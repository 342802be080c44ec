// What the older models (files of versions 1 to 15) read and write through: the archive of the file, its
// element records, and the checks of their invariants.
#pragma once

#include "app_core/KivexApp.h"
#include "run_data/ExperimentRecords.h"
#include "run_data/KVXArchive.h"
#include "run_data/WaveformElement.h"

#include <cstddef>
#include <cstring>

// The older models check their invariants like assertions, but a failed check is logged through the
// internal-error report with its place and the operation goes on: it never ends the program.
#define OLDER_ASSERT(expr) ((expr) ? (void)0 : (void)KivexApp().LogAssertion(__FILE__, __LINE__))

// The value of type T stored at offset in a record of an older file, whatever its alignment.
template <typename T>
T ValueAt(const char* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// The archive with the element records of its version. Records of the older models keep elements inside
// themselves, each as its int32 type code followed by the element's own record.
class COlderArchive
{
public:
    COlderArchive(CKVXArchive& archive, CExperimentRecords& elements) : m_Archive(archive), m_Elements(elements) {}

    CKVXArchive& Archive() { return m_Archive; }
    bool IsLoading() const { return m_Archive.IsLoading(); }
    int GetVersion() const { return m_Archive.GetVersion(); }
    bool IsDamaged() const { return m_Archive.IsDamaged(); }
    // Loading passes null and gets the element read (null once the file proved damaged); storing passes
    // the element.
    std::unique_ptr<CStreamElement> TransferElement(CStreamElement* stored)
    {
        return m_Elements.TransferElement(stored);
    }
    void TransferWaveformRecord(CWaveformElement& waveform) { m_Elements.TransferWaveformRecord(waveform); }
    // How deep the folder records being read are nested.
    int& Depth() { return m_nDepth; }

private:
    CKVXArchive& m_Archive;
    CExperimentRecords& m_Elements;
    int m_nDepth = 0;
};
