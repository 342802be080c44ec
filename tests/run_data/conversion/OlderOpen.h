// Opening older files in tests through the program's own load path, and a short picture of the tree.
#pragma once

#include "TestSupport.h"
#include "run_data/ExperimentFile.h"
#include "run_data/V7RunData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace older_test
{

struct Opened
{
    std::unique_ptr<CV7RunData> runData = std::make_unique<CV7RunData>("Root Folder");
    ExperimentTexts texts;
    std::string error;
    bool ok = false;
};

// Loads the bytes as the file "old.kvx" would be loaded.
Opened Open(const std::string& bytes);

// Saves what the bytes open to as a current file, in a folder of its own, and opens that file again: the tree,
// the texts and the element count come back.
void ExpectSavedCopyReopens(const std::string& bytes);

// The tree below the root: a folder as name{children}, a substream as name[ids], children in tree order,
// separated by blanks.
std::string Tree(CV7RunData& runData);
// Samples of the waveform with the ID, as "v v v".
std::string SamplesOf(CV7RunData& runData, std::uint32_t id);

// Every test gets its own install folder, and local times are those of one fixed zone.
class OlderFileTest : public ::testing::Test
{
protected:
    OlderFileTest();
    ~OlderFileTest() override;

private:
    kivex_test::AppEnvironment m_env;
    kivex_test::ScopedEnv m_zone{"TZ", "Europe/Berlin"};
};

} // namespace older_test
