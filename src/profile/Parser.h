// Turns the token stream of one profile text into the modules of a profile: one module per statement, filled
// from its arguments. The first error stops the translation, every module made is deleted and one message is
// left for the user.
#pragma once

#include "profile/Scanner.h"
#include "profile/TranslationError.h"

#include <string>
#include <vector>

class CModuleBase;
class CV6Profile;
class CVASBase;

class CParser
{
public:
    // The scanner is not owned.
    explicit CParser(CScanner& scanner);
    virtual ~CParser() = default;

    // allowed: the keyword codes the stimulator supports (none or empty: all). rangeCheck applies the limits
    // that only a range-checked translation enforces. True when the whole text was translated; on false the
    // target is empty and GetError holds the message.
    bool Parse(CV6Profile& target, const std::vector<int>* allowed, bool rangeCheck);
    const CTranslationError& GetError() const { return m_error; }

private:
    bool Advance(int type);
    bool Expect(int type) const { return m_pToken->GetType() == type; }
    bool Fail(std::string message);

    bool ParseStatements();
    bool ParseStatement();
    bool ParseKeyword(int code);

    // Argument steps: each accepts one token and fails with the given message when it is not of the kind.
    bool LeftParen();
    bool RightParen();
    bool Comma();
    bool Number(const char* message, double& value);
    bool Integer(const char* message, int& value);
    bool String(const char* message, std::string& text);
    bool Duration(CModuleBase& module, double minimum, const char* limitMessage);
    bool Sound(CModuleBase& module);
    // A limit that only a range-checked translation applies.
    bool Check(bool withinLimit, const char* message);
    // Fails with a refusal of a limit that holds also without range checks (a maximum that keeps times and counts
    // from overflowing); true when there is none.
    bool Within(std::string refusal);

    template <typename T>
    T& Add();

    bool ParseRating(int code);
    bool ParseRatingLists(CVASBase& module, bool multi);
    bool ParseAutoSampleTriggering(CVASBase& module);
    bool ParseEnterData();
    bool ParseWait();
    bool ParseDTI();
    bool ParsePlateau();
    bool ParseDRamp();
    bool ParseSRamp();
    bool ParseSetCompressor();
    bool ParseTriggerOut();
    bool ParseStimOff();
    bool ParseIdle();
    bool ParseSine();
    bool ParseMessageBox();
    bool ParseThreshTrack();
    bool ParseFileStorage();
    bool ParseContact();
    bool ParseTTL();

    CScanner& m_scanner;
    Kivex::CToken* m_pToken = nullptr;
    Kivex::CToken m_lastToken;
    CV6Profile* m_pTarget = nullptr;
    const std::vector<int>* m_pAllowed = nullptr;
    bool m_bRangeCheck = false;
    bool m_bError = false;
    CTranslationError m_error;
};
