// Data-entry forms: a short list of labelled fields, each numeric or text, with a default value and a colour.
// A ".frm" file holds one form in this layout (little-endian): the item count (16 bits, or 0xFFFF and 32
// bits), then per item the label and the default value as length-prefixed single-byte strings, the type
// (int32) and the colour (COLORREF, uint32).
#pragma once

#include "platform/WinTypes.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class CFRMItem
{
public:
    enum Type : int
    {
        kNumeric = 0,
        kText = 1,
    };

    CFRMItem(std::string label = std::string(), std::string defaultValue = std::string(), int type = kNumeric,
             COLORREF color = 0xFFFFFF)
        : m_strLabel(std::move(label)), m_strDefault(std::move(defaultValue)), m_nType(type), m_color(color)
    {
    }

    bool operator==(const CFRMItem&) const = default;

    std::string m_strLabel; // never empty in a stored form
    std::string m_strDefault;
    int m_nType;
    COLORREF m_color;
};

class CFRMParam
{
public:
    CFRMParam() = default;
    CFRMParam(const CFRMParam&) = default;
    CFRMParam& operator=(const CFRMParam&) = default;

    void Copy(const CFRMParam& source) { m_items = source.m_items; }

    // The file's bytes. Labels are trimmed of blanks first, and items whose label is then empty are dropped.
    std::string Store();
    // Replaces the items by those of the bytes; false (items unchanged) for bytes that are no complete form.
    bool Load(std::string_view bytes);
    // Reads a ".frm" file; false (items unchanged) when it cannot be read or holds no complete form.
    bool LoadFile(const std::filesystem::path& path);

    std::vector<CFRMItem> m_items;
};
