// Sorting the waveforms of an older-model stream with a one-dimensional self-organising map: N bins on a
// circular chain, each a weight waveform that learns from the waveforms it wins and, more weakly, from those its
// neighbours win, while the neighbourhood narrows as the map settles. The result is a classification folder
// with one folder per populated bin and an "Unclassified" folder for waveforms far from their bin.
//
// No command starts a classification; it is offered as a component. It may train on a worker thread
// (RunThreadProc) while the UI thread reads IsRunning and Describe; the result folder is used only once
// running is cleared.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CKVXFolder;
class CSONBin;
class CStream;
class CWaveformElement;
class CWaveformFolder;

class CSONClassification
{
public:
    static constexpr int CORRELATION_HISTORY_LENGTH = 10;
    static constexpr double BIG_NUM = 1e10;

    CSONClassification(CStream* streamToClassify, const std::string& name, int firstSample, int lastSample, int bins,
                       double deviationThreshold, std::mt19937& random);
    virtual ~CSONClassification();

    // Trains, builds the result and renumbers its folders, each step only while running.
    void Run();
    static int RunThreadProc(CSONClassification* classification);
    bool IsRunning() const { return m_bRunning; }
    // Stops training after the current waveform; the later steps are skipped.
    void Stop() { m_bRunning = false; }
    void Describe(std::string& text) const;
    double GetLatestHistoryValue() const;

    CStream* GetBaseStream() const;
    CWaveformFolder* GetClassificationFolder() const { return m_pClassificationFolder.get(); }
    const std::vector<std::unique_ptr<CSONBin>>& GetBins() const { return m_bins; }
    int GetRadius() const { return m_nRadius; }
    int GetIterations() const { return m_nIterations; }
    // The bin a waveform ended in, -1 for none.
    int GetBinOf(std::uint32_t elementID) const;

    void Train();
    void BuildResultFolders();
    void RenumberBinFolders();

private:
    void SetPassParameters();
    void TrainOne(const CWaveformElement& waveform);
    void ResetHistory();
    void UpdateHistory();
    double ComputeSlope() const;
    bool ShrinkRadius();
    CKVXFolder* ResultFolder(int bin, std::map<int, CKVXFolder*>& made);

    CStream* m_pStream;
    std::string m_strName;
    std::mt19937& m_random;
    std::vector<std::unique_ptr<CSONBin>> m_bins;
    std::unique_ptr<CWaveformFolder> m_pClassificationFolder;
    std::map<std::uint32_t, int> m_binOf;
    int m_nBins;
    int m_nFirstSample;
    int m_nLastSample;
    double m_dDeviationThreshold;

    std::atomic<int> m_nIterations{0};
    std::atomic<int> m_nRadius{0};
    std::atomic<double> m_dLearningRate{0.0};
    std::atomic<double> m_dSlope{0.0};
    std::atomic<bool> m_bRunning{false};
    double m_dSlopeThreshold = 0.0;
    int m_nMaxDecreases = 0;

    std::array<double, CORRELATION_HISTORY_LENGTH> m_CorrelationHistory{};
    int m_CorrelationHistoryIndex = -1;
    bool m_bHistoryFull = false;
    int m_nDecreases = 0;
};
