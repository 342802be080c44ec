// The keywords of the profile language. A keyword's code is its index in the table; statements are written
// back with these spellings.
#pragma once

#include <array>
#include <string_view>

namespace Kivex
{

enum class Keyword : int
{
    ButtonSample = 0,
    AutoSample = 1,
    MultiButtonSample = 2,
    EnterData = 3,
    Wait = 4,
    DTI = 5,
    Plateau = 6,
    Dramp = 7,
    SRamp = 8,
    SetCompressor = 9,
    TriggerOut = 10,
    StimOff = 11,
    Idle = 12,
    Query = 13,
    Sine = 14,
    MessageBox = 15,
    ThreshTrack = 16,
    FileStorage = 17,
    Contact = 18,
    TTL = 19,
};

inline constexpr int kKeywordCount = 20;

inline constexpr std::array<std::string_view, kKeywordCount> kKeywords = {
    "ButtonSample", "AutoSample", "MultiButtonSample", "EnterData",   "Wait",    "DTI",  "Plateau",
    "Dramp",        "SRamp",      "SetCompressor",     "TriggerOut",  "StimOff", "Idle", "Query",
    "Sine",         "MessageBox", "ThreshTrack",       "FileStorage", "Contact", "TTL"};

constexpr std::string_view KeywordName(Keyword keyword) { return kKeywords[static_cast<int>(keyword)]; }

} // namespace Kivex
