// Turning an older run (versions 1 to 11) into the older folder model.
#include "run_data/StreamElement.h"
#include "run_data/conversion/KVXFolder.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/PreVer12Classification.h"
#include "run_data/conversion/RunData.h"
#include "run_data/conversion/WaveformStream.h"

namespace
{
// Colour, flag and, for waveforms, point style and units of the older stream.
void CopyStreamFields(CStream& stream, PreVer12::CStream& old)
{
    // The colour and the flag are copied for both stream kinds; point style and units only when
    // both casts succeed, so a text stream gets just the first two.
    stream.SetColor(old.GetColor());
    stream.SetPointElements(old.GetPointElements());
    auto* waveform = dynamic_cast<CWaveformStream*>(&stream);
    auto* oldWaveform = dynamic_cast<PreVer12::CWaveformStream*>(&old);
    if (waveform && oldWaveform)
    {
        waveform->SetPointStyle(oldWaveform->GetPointStyle());
        waveform->SetUnits(oldWaveform->GetUnits());
    }
}

bool IsText(const PreVer12::CStream& stream) { return (stream.GetType() & PreVer12::STREAM_TEXT) != 0; }
} // namespace

// Fills this stream from an older one. The elements are not copied: this stream gets the same
// pointers, and the older stream's list is left as it was.
void CStream::ImportOldStream(PreVer12::CStream& oldStream)
{
    SetName(oldStream.GetName(true));
    // A child stream takes only its name and elements here; ImportRunData copies its colour, flag,
    // point style and units afterwards.
    if (!IsChildStream())
    {
        m_crColor = oldStream.GetColor();
        m_bPointElements = oldStream.GetPointElements();
        if (GetType() & WAVEFORM_STREAM)
        {
            OLDER_ASSERT(oldStream.GetType() & WAVEFORM_STREAM);
            CopyStreamFields(*this, oldStream);
        }
    }
    for (PreVer12::CStream::Position position = oldStream.GetHeadPosition(); position != oldStream.GetEndPosition();)
        InsertElement(oldStream.GetNext(position), true);
}

// Builds one top folder per root stream of the run, below it a folder without a stream per
// classification, and below that a folder with a child stream per bin. A root stream with two
// classifications of three bins each becomes 1 + 2 + 6 = 9 folders.
void CKVXFolder::ImportRunData(CRunData& run)
{
    for (const auto& root : run.GetStreams())
    {
        // The kind of the root stream decides the kind of each folder and stream made below it, so
        // the bins are not tested on their own.
        const bool text = IsText(*root);
        OLDER_ASSERT(text || (root->GetType() & PreVer12::STREAM_WAVEFORM));
        CKVXFolder* folder = text ? static_cast<CKVXFolder*>(new CTextFolder("")) : new CWaveformFolder("");
        CStream* stream = text ? static_cast<CStream*>(new CTextStream(nullptr, "", kOlderStreamColour))
                               : new CWaveformStream(nullptr, "", kOlderStreamColour, "");
        stream->ImportOldStream(*root);
        CopyStreamFields(*stream, *root);
        folder->SetStream(stream);
        for (int c = 0; c < root->GetClassificationCount(); ++c)
        {
            PreVer12::CClassification& classification = *root->GetClassification(c);
            CKVXFolder* sub = text ? static_cast<CKVXFolder*>(new CTextFolder("")) : new CWaveformFolder("");
            folder->AddChild(sub);
            sub->SetName(classification.GetName());
            for (int b = 0; b < classification.GetBinCount(); ++b)
            {
                PreVer12::CStream& bin = *classification.GetBin(b);
                CKVXFolder* binFolder = text ? NewTextFolder(stream, "", kOlderStreamColour)
                                             : NewWaveformFolder(stream, "", kOlderStreamColour, "");
                binFolder->GetStream()->ImportOldStream(bin);
                CopyStreamFields(*binFolder->GetStream(), bin);
                sub->AddChild(binFolder);
            }
        }
        AddChild(folder);
    }
    // Comes after the loops because they read the run's streams. From here the new streams hold
    // the same element pointers that the run held.
    run.ReleaseElements();
}
