// The tokens of the profile language. Every problem in the text becomes an error token: the scanner never
// fails, the parser decides what the user is told.
#pragma once

#include "profile/SourceBuffer.h"

#include <string>

namespace Kivex
{

// Token type codes; 0 to 19 are the keywords (modules/Keywords.h).
enum TokenType : int
{
    kTokenNone = -1, // not scanned yet
    kTokenLeftParen = 20,
    kTokenRightParen = 21,
    kTokenComma = 22,
    kTokenEndOfLine = 23,
    kTokenEndOfFile = 24,
    kTokenString = 25,
    kTokenNumber = 26,
    kTokenError = 27,
};

inline bool IsKeyword(int type) { return type >= 0 && type < kTokenLeftParen; }

class CToken
{
public:
    CToken() = default;
    virtual ~CToken() = default;
    CToken(const CToken&) = default;
    CToken& operator=(const CToken&) = default;

    // Reads one token from the buffer; true for a valid token. The base records the start and empties the
    // text.
    virtual bool Scan(CSourceBuffer& buffer);

    int GetType() const { return m_type; }
    const std::string& GetText() const { return m_text; }
    double GetValue() const { return m_value; }
    const CSourcePosition& GetStart() const { return m_start; }
    const CSourcePosition& GetEnd() const { return m_end; }

protected:
    // Records the end position and the type; returns whether the token is valid.
    bool Finish(CSourceBuffer& buffer, int type);

    int m_type = kTokenNone;
    CSourcePosition m_start;
    CSourcePosition m_end;
    std::string m_text;
    double m_value = 0.0;
};

class CWordToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

class CNumberToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

class CSpecialToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

class CEndOfLineToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

class CEndOfFileToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

class CStringToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

class CErrorToken : public CToken
{
public:
    bool Scan(CSourceBuffer& buffer) override;
};

} // namespace Kivex
