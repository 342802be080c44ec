/*
 * Checks how a stream's display settings are loaded from a named section, saved to it and
 * compared, with the comparison also serving as the test of the round trip.
 */
#include "RunDataTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivex_test;

TEST(DisplaySettings, LoadFromAnEmptySectionTakesDefaultsAndSuccessiveColours)
{
    RunDataEnvironment env;
    CV7DisplaySettings first, second;
    first.Load("Shortcut A");
    second.Load("Shortcut A");
    EXPECT_EQ(first.m_nPlotType, 0);
    EXPECT_EQ(first.m_dHistPeriod, 1.0);
    EXPECT_EQ(first.m_dHistStart, 1.0);
    EXPECT_EQ(first.m_strUnits, "volts");
    EXPECT_EQ(first.m_nPointStyle, 21);
    EXPECT_EQ(first.m_bAutoOpen, 0);
    // Nothing is saved between the two loads, yet the colours differ by one: a default colour
    // depends on the loads before it, so the order of these calls matters.
    EXPECT_EQ(second.m_crPlotColor, first.m_crPlotColor + 1);
}

TEST(DisplaySettings, SaveAndLoadRoundTripEveryStoredField)
{
    RunDataEnvironment env;
    CV7DisplaySettings saved;
    saved.m_nPlotType = PLOT_LATENCY;
    saved.m_dHistPeriod = 0.25;
    saved.m_dHistStart = 2.5;
    saved.m_nLatencyUnits = LATENCY_UNITS_HZ;
    saved.m_nLatencyRefID = 42;
    saved.m_strUnits = "";
    saved.m_crPlotColor = 0x00FF8040;
    saved.m_nPointStyle = 9;
    saved.m_bAutoOpen = 1;
    saved.Save("Shortcut B");
    CV7DisplaySettings loaded;
    loaded.Load("Shortcut B");
    EXPECT_TRUE(loaded == saved);
}

TEST(DisplaySettings, EqualityIgnoresOnlyTheHideFlag)
{
    CV7DisplaySettings a, b;
    b.m_bHide = 1;
    EXPECT_TRUE(a == b);
    // Units compare by case, so this one letter makes the two differ.
    b.m_strUnits = "Volts";
    a.m_strUnits = "volts";
    EXPECT_FALSE(a == b);
    CV7DisplaySettings c;
    c.m_dHistStart = std::nan("");
    // NaN is unequal to itself, so settings that hold one do not even equal themselves.
    EXPECT_FALSE(c == c);
}
