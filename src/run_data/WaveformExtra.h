// The lazily allocated part of a waveform element, shared by its two source files.
#pragma once

#include "run_data/WaveformElement.h"

struct CWaveformElement::Extra
{
    std::vector<double> times;
    float maximum = 0.0f;
    float minimum = 0.0f;
    double norm = 0.0;
    double mean = 0.0;
    double centredNorm = 0.0;
    int meanCount = -1;
    std::vector<double> envelope;
    bool envelopeBuilt = false;
    std::vector<int> envelopeOrder;
};
