// Every text field of the program's windows fed what users type and paste (FeedTexts.h): refused with a message,
// or read back as typed once the window saved and reopened it.
#include "../modules/ui/ModuleDialogSupport.h"
#include "FeedTexts.h"
#include "TestSupport.h"

#include "app_core/ToolIdentity.h"
#include "devices/DapInterfaceDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FRMParam.h"
#include "modules/ModuleDlg.h"
#include "modules/VASBase.h"
#include "platform/qt/QtStrings.h"
#include "profile/ProfileChild.h"
#include "profile/ProfileEditor.h"
#include "profile/PulseTrainBuilderDlg.h"
#include "res/DevicesResource.h"
#include "res/PreferencesResource.h"
#include "shell/StorageShortcuts.h"
#include "shell/prefs/PreferencesSheet.h"
#include "stimulators/DAPStimulator.h"
#include "stimulators/GenericStimConfigDlg.h"
#include "stimulators/WaveformGraphChild.h"

#include <QAbstractButton>
#include <QListWidget>
#include <gtest/gtest.h>

#include <filesystem>

using namespace kivex_test;

namespace
{
class TextFields : public ::testing::Test
{
protected:
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
};

// A module of the keyword's kind with what only the user can name named, so that OK takes it as it is.
std::unique_ptr<CModuleBase> NamedModule(Kivex::Keyword keyword)
{
    auto module = MakeModule(keyword);
    if (auto* rating = dynamic_cast<CVASBase*>(module.get()))
    {
        rating->SetScaleName("pain");
        rating->SetPrompt("How much?");
        rating->SetColor("255");
        rating->SetStreamName("Pain rating");
    }
    if (auto* enterData = dynamic_cast<CEnterDataDlg*>(module.get()))
        enterData->SetFormName("pain.frm");
    return module;
}

// OK, then the module's statement as the profile file holds it, read again into a module whose dialog shows the
// field; nothing where OK refused.
std::optional<QString> ReadAfterReopen(CModuleDlg& dialog, CModuleBase& module, int id)
{
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    const std::unique_ptr<CModuleBase> reopened = Module(module.GetText());
    if (!reopened)
        return QString("(the profile cannot read the statement back: ") + platform::ToQString(module.GetText()) + ")";
    CModuleDlg next(*reopened);
    return FieldText(*Control<QWidget>(next, id));
}
} // namespace

// The module dialog of every kind: sounds, prompts, rating scales, colours, stream names and forms go into the
// profile's statement.
TEST_F(TextFields, ModuleDialogs)
{
    std::filesystem::create_directories(env.Home() + "/FRM");
    CFRMParam form;
    form.m_items = {CFRMItem("Pain", "0", CFRMItem::kNumeric, 0xFF)};
    WriteFile(env.Home() + "/FRM/pain.frm", form.Store());
    for (int code = 0; code < Kivex::kKeywordCount; ++code)
    {
        const auto keyword = static_cast<Kivex::Keyword>(code);
        const std::unique_ptr<CModuleBase> module = NamedModule(keyword);
        if (!module)
            continue;
        CModuleDlg dialog(*module, nullptr, [](const std::string& text) { return TranslationRefusal(text, {}); });
        TextReaders readers;
        for (QWidget* field : kivex_test::TextFields(dialog))
        {
            const int id = field->objectName().toInt();
            readers[field->objectName()] = [&dialog, &module, id] { return ReadAfterReopen(dialog, *module, id); };
        }
        FeedEveryText(dialog, std::string(Kivex::KeywordName(keyword)).c_str(), readers, {}, boxes);
    }
}

// Tools > Preferences: a new tool's name goes into the settings' tool list; the rating window's width is a number.
TEST_F(TextFields, Preferences)
{
    {
        // The DAP pages, shown once the board is used, add no text field (OK would start the board).
        env.App().WriteSettingInt("GENERAL", "UseDap", 1);
        CPreferencesSheet withBoard;
        QStringList ids;
        for (QWidget* field : kivex_test::TextFields(withBoard))
            ids << field->objectName();
        ids.sort();
        EXPECT_EQ(ids, (QStringList{QString::number(IDC_VAS_WIDTH), QString::number(IDC_TOOL_NAME)}));
        env.App().WriteSettingInt("GENERAL", "UseDap", 0);
    }
    CPreferencesSheet sheet;
    auto* tools = sheet.findChild<QListWidget*>();
    ASSERT_NE(tools, nullptr);
    const auto saved = [&sheet]() -> std::optional<QString> {
        sheet.setResult(QDialog::Rejected);
        sheet.OnOK();
        if (sheet.result() != QDialog::Accepted)
            return std::nullopt;
        CPreferencesSheet reopened;
        return FieldText(*Control<QWidget>(reopened, IDC_VAS_WIDTH));
    };
    const auto added = [&sheet]() -> std::optional<QString> {
        const std::size_t before = [] {
            std::vector<CToolIdentity> list;
            LoadToolList(list);
            return list.size();
        }();
        Control<QAbstractButton>(sheet, IDC_ADD_NEW)->click();
        sheet.setResult(QDialog::Rejected);
        sheet.OnOK();
        std::vector<CToolIdentity> list;
        LoadToolList(list);
        if (list.size() == before)
            return std::nullopt;
        return platform::ToQString(list.back().m_strName);
    };
    FeedEveryText(sheet, "Preferences",
                  {{QString::number(IDC_VAS_WIDTH), saved}, {QString::number(IDC_TOOL_NAME), added}}, {}, boxes);
}

// Windows whose texts come only from their dialogs (the profile's text is read-only; its modules are edited in the
// module dialogs) or whose one text field writes nothing: a command typed to the DAP board goes to the board.
TEST_F(TextFields, WindowsWithoutTextsOfTheirOwn)
{
    const CToolIdentity identity{"Stim 1", static_cast<int>(ToolType::GenericStimulator), 2, 1};
    CDAPStimulator* window = OpenStimulatorWindow(
        identity,
        [](const std::string& folder, const std::string& stream, int type, const std::string& name) {
            return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
        },
        nullptr);
    ASSERT_NE(window, nullptr);
    window->GetPane()->OnCommand(profile_cmd::BuildPulseTrain);
    FeedEveryText(*window, "stimulator window with its pulse train builder", {}, {}, boxes);
    CGenericStimConfigDlg configuration(identity, identity.GetKey());
    FeedEveryText(configuration, "stimulator configuration", {}, {}, boxes);
    CDapInterfaceDlg board;
    FeedEveryText(board, "DAP interface", {}, {QString::number(IDC_DAP_COMMAND)}, boxes);

    boxes.Answer(IDNO); // a profile left modified is not saved
    if (window->Shutdown(1))
        delete window;
    StorageShortcuts().DeleteStorageShortcuts();
}
