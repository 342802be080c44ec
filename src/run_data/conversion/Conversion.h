// Run files of versions 1 to 5: a header followed by blocks compressed in the implode format of the PKWARE
// Data Compression Library. The converters decompress the blocks they need into memory, read their
// fixed-size records and build the same in-memory run that versions 6 to 10 give. Nothing is written to
// disk, and a damaged file converts into nothing: every fault ends the conversion with its text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CKVXArchive;
class CRunData;

// Result codes of the block decoder.
constexpr int EXPLODE_OK = 0;
constexpr int EXPLODE_BAD_DICTIONARY = 1;
constexpr int EXPLODE_BAD_LITERAL_MODE = 2;
constexpr int EXPLODE_TOO_SHORT = 3;
constexpr int EXPLODE_FAILED = 4;

// The bytes of a block in order: copies up to capacity of them into buffer and returns how many, 0 at its end.
using BlockSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;
// Takes the decoded bytes of a block in order, a piece at a time.
using BlockSink = std::function<void(const char* bytes, std::size_t size)>;

// The one decompression function: decodes a whole implode block in one pass, handing its output to the sink
// as it is decoded (a failure may come after some of it). Results as for ExplodeBlock.
int ExplodeFrom(const BlockSource& source, const BlockSink& sink);

// The same into output. Fewer than 5 bytes give 3, a
// literal-mode byte other than 0 or 1 gives 2, a dictionary byte outside 4 to 6 gives 1 (checked in that
// order); a stream that does not decode, or that breaks off before its end mark, gives 4. Output beyond
// 1 GiB is refused (4).
int ExplodeBlock(std::string_view input, std::vector<char>& output);

// Decompresses the block of size compressed bytes at the archive's position into output (replacing it) and
// moves past the block. "" on success; "No data to extract" for size 0 (nothing read, output left as it
// was); otherwise the fault: "Error %u decompressing runfile", or a block that reaches past the end of the
// file or has a negative size.
std::string DecompressRunBlock(std::vector<char>& output, CKVXArchive& archive, std::int32_t size);
// The same, handing the output to the sink as it is decoded: a failure may come after part of it.
std::string DecompressRunBlockTo(CKVXArchive& archive, std::int32_t size, const BlockSink& sink);

// The converters: "" on success, else the fault that ends the open. They append their log to the run's
// notes.
std::string ConvertRunFileV1(CKVXArchive& archive, CRunData& run);
std::string ConvertRunFileV3(CKVXArchive& archive, CRunData& run);
std::string ConvertRunFileV5(CKVXArchive& archive, CRunData& run);

// "--Date and time of data conversion: " with the local time as "%B %d, %Y %I:%M %p" in English, and "\r\n".
std::string ConversionDateLine(std::int64_t now);
