// Opening experiment files of versions 1 to 15: the older run file (versions 1 to 11) or the older folder
// model (versions 12 to 15) is read, converted into the run data and dropped.
#pragma once

class CKVXArchive;
class CV7RunData;
struct ExperimentTexts;

// The archive's version has been read. Fills the fresh run data and the texts; a file that cannot be read
// leaves its message in the archive's error text (the caller then keeps nothing of it) and writes nothing.
void LoadOlderDocument(CKVXArchive& archive, CV7RunData& runData, ExperimentTexts& texts);
