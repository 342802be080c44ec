// libFuzzer target for the experiment-file loader: any bytes must either open as a document or be refused
// with a message, leaving nothing opened, and never crash, hang or read outside the input. To run it (clang
// only):
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKIVEX_FUZZ=ON \
//         -DCMAKE_BUILD_TYPE=RelWithDebInfo
// (KIVEX_FUZZ builds our libraries with -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow.)
//   cmake --build build-fuzz --target experiment_file_fuzz
//   mkdir -p fuzz-corpus && cp some/saved/files/*.kvx fuzz-corpus/
//   build-fuzz/tests/run_data/file/experiment_file_fuzz -max_len=8192 -max_total_time=600 fuzz-corpus
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "run_data/ExperimentFile.h"
#include "run_data/V7RunData.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static kivex_test::AppEnvironment env;
    static platform::MessageBoxResponder boxes;
    CV7RunData runData("Root Folder");
    ExperimentTexts texts;
    std::string error;
    bool opened = LoadExperimentImage(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.kvx", runData,
                                      texts, error);
    if (!opened &&
        (error.empty() || runData.GetStore().GetCount() != 0 || runData.GetRootFolder().GetChildCount() != 0))
        std::abort();
    boxes.Clear();
    return 0;
}
