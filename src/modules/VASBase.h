// The base of the rating modules: the subject rates on one or more visual analog scales (VAS), each described
// by a rating-scale file (".vas" in the install folder's "VAS" folder). The base holds the lists the three
// rating statements share, runs the sequence of rating windows and reads and writes the ".vas" format.
#pragma once

#include "modules/ModuleBase.h"

#include <filesystem>
#include <string>
#include <vector>

// One mark of a scale.
struct CVASItem
{
    CVASItem(std::string label_ = std::string(), double rating_ = 0.0, int side_ = 0)
        : label(std::move(label_)), rating(rating_), side(side_)
    {
    }
    bool operator==(const CVASItem&) const = default;

    std::string label; // the two characters backslash and n are drawn as a line break
    double rating;     // 0 at the bottom of the scale, 100 at the top
    int side;          // 0: label right of the scale, else left
};

// The colours of a scale, 0x00BBGGRR.
struct CVASColors
{
    COLORREF thermometer = 255;     // red
    COLORREF background = 16711680; // blue
    COLORREF text = 16777215;       // white

    bool operator==(const CVASColors&) const = default;
};

class CVASBase : public CModuleBase
{
public:
    // Message to the owner (the runner pane): an untimed rating module is done, go on to the next module.
    static constexpr UINT WM_NEXT_MODULE = WM_USER + 26; // 1050
    // The rating window has this many sliders; a MultiButtonSample takes one prompt per slider.
    static constexpr int kMaxSliders = 5;

    ~CVASBase() override;

    void Start(double startTime, HWND owner) override;
    // Ends the module's rating: its window closes, nothing is stored, no further scale opens and the runner
    // is not told to move on (it is the one stopping the module).
    void Stop() override { m_pRatingWindow.reset(); }

    int GetScaleCount() const { return GetListCount(m_strScaleNames); }
    // One per slider for a MultiButtonSample, else 1.
    int GetPromptCount() const;
    // MultiButtonSample only: prompts, stream names and colours have the same number of entries.
    bool HasMatchingLists() const;
    std::string GetScaleName(int index) const { return GetListItem(m_strScaleNames, index); }
    std::string GetPrompt(int index) const { return GetListItem(m_strPrompts, index); }
    std::string GetStreamName(int index) const { return GetListItem(m_strStreamNames, index); }

    // Whole "|"-separated lists.
    void SetScaleName(const std::string& list) { m_strScaleNames = list; }
    void SetPrompt(const std::string& list) { m_strPrompts = list; }
    void SetColor(const std::string& list) { m_strColors = list; }
    void SetStreamName(const std::string& list) { m_strStreamNames = list; }
    const std::string& GetScaleNameList() const { return m_strScaleNames; }
    const std::string& GetPromptList() const { return m_strPrompts; }
    const std::string& GetColorList() const { return m_strColors; }
    const std::string& GetStreamNameList() const { return m_strStreamNames; }

    // The scale now shown.
    int GetScaleIndex() const { return m_nScaleIndex; }
    const std::vector<CVASItem>& GetMarks() const { return m_marks; }
    const CVASColors& GetColors() const { return m_colors; }
    bool HasRatingWindow() const { return m_pRatingWindow != nullptr; }

    // Opens the rating window for the current scale.
    void ShowRatingPopup();
    // Called by the rating window when a rating ends.
    void OnRatingDone(bool continueWithNext);
    // A colour chosen in the module dialog: ButtonSample and MultiButtonSample replace the last entry of the
    // colour list (one colour per stream), AutoSample has a single colour.
    void ApplyChosenColor(COLORREF color);
    // Sets the module up to preview the given scale in the rating window without storing anything.
    void PrepareForPreview(const std::vector<CVASItem>& marks, const CVASColors& colors);
    // Lets the experimenter try the scale in the rating window, then shows the rating given.
    void Preview(const std::vector<CVASItem>& marks, const CVASColors& colors);

    // A scale's name is its file's name without the final ".vas": "pain.v2" is "pain.v2.vas", "pain.vas" is
    // "pain.vas.vas". The editor lists, opens and saves by this rule alone. The file of a scale name: the
    // "VAS" folder's name + ".vas", or the file listed under that name with its extension in other letters.
    // Empty for a name that is not a plain file name.
    static std::filesystem::path GetVASPath(const std::string& name);
    // The scale a module's or a profile's name means: the name itself when its file exists, else the name with
    // its extension taken off when that file exists (older versions wrote "pain.vas" and read "pain.vas" for
    // "pain.txt"), else the name.
    static std::string FindScaleName(const std::string& name);
    // True for a scale name that names a file inside the "VAS" folder ("" is the untitled scale, ".vas").
    static bool IsScaleName(const std::string& name);
    // Reads the scale FindScaleName gives. Reading fills the defaults first; false (no marks, default colours)
    // when the file cannot be read (missing, not a regular file, too large). A file whose marks end at a
    // malformed line still gives the marks before it.
    static bool LoadVASFile(const std::string& name, std::vector<CVASItem>& marks, CVASColors& colors);
    // fileName includes the extension. The "VAS" folder is not created. False when the file cannot be
    // written, or when a label would not read back as it is (a line break or another control character would
    // split it into lines of its own): then nothing is written and *refusal, when given, says which label.
    static bool SaveVASFile(const std::string& fileName, const std::vector<CVASItem>& marks, const CVASColors& colors,
                            std::string* refusal = nullptr);

protected:
    // The formatted lists of the rating statements: scale names, prompts, colours, stream names, sounds.
    std::vector<std::string> QuotedLists() const;

private:
    bool UsesBlankScreen() const;

    std::string m_strScaleNames;
    std::string m_strPrompts;
    std::string m_strColors;
    std::string m_strStreamNames;
    std::vector<CVASItem> m_marks;
    CVASColors m_colors;
    std::unique_ptr<ISubjectWindow> m_pRatingWindow;
    int m_nScaleIndex = 0;
};
