// Cuts a profile text into tokens. Blanks and '#' comments are skipped between tokens.
#pragma once

#include "profile/SourceBuffer.h"
#include "profile/Token.h"

class CScanner
{
public:
    // The buffer is not owned and is reset here.
    explicit CScanner(CSourceBuffer& buffer);

    // Points token at the token scanned and returns its scan result. The scanner keeps one token object per
    // kind, so a token stays valid only until the next token of its kind is scanned.
    bool GetToken(Kivex::CToken*& token);

private:
    void SkipBlanks();
    void SkipComment();
    Kivex::CToken& ChooseToken(CharClass cls);

    CSourceBuffer& m_buffer;
    Kivex::CWordToken m_word;
    Kivex::CNumberToken m_number;
    Kivex::CSpecialToken m_special;
    Kivex::CEndOfLineToken m_endOfLine;
    Kivex::CEndOfFileToken m_endOfFile;
    Kivex::CStringToken m_string;
    Kivex::CErrorToken m_error;
};
