// The error of a failed profile translation: the message shown to the user unchanged, and where the token
// that stopped the translation starts and ends.
#pragma once

#include "profile/SourceBuffer.h"

#include <string>

class CTranslationError
{
public:
    virtual ~CTranslationError() = default;

    std::string m_strMessage;
    CSourcePosition m_start;
    CSourcePosition m_end;
};
