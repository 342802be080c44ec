/*
 * Drives the data entry form and its designer as real Qt widgets: clicks, keys and direct calls go
 * in, and widget state, the document and window messages are read back. Controls are found by
 * object name, which is a number written as text. The fixture installs a recording pointer with a
 * fixed monitor, so positions can be checked without the real mouse. The designer tests follow an
 * edit from its control to the document, and on to a preview or the stored form.
 */
#include "FeedTexts.h"
#include "TestSupport.h"
#include "modules/FRMParam.h"
#include "modules/forms/DataFormDlg.h"
#include "modules/forms/FRMView.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/SubjectPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
struct FormWindows : ::testing::Test
{
    FormWindows()
    {
        SetSubjectPointer(&pointer);
        // One monitor 1600 wide puts the centre at x 800, where the preview is expected.
        pointer.SetMonitors({QRect(0, 0, 1600, 1000)});
    }
    // The pointer is installed globally, so it is withdrawn here, before the member it refers to
    // is destroyed.
    ~FormWindows() override { SetSubjectPointer(nullptr); }

    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CRecordingPointer pointer;
};
} // namespace

TEST_F(FormWindows, PreviewLaysOutOneRowPerItemCentredOnTheScreen)
{
    CEnterDataDlg module;
    CFRMParam form;
    form.m_items = {CFRMItem("Weight", "70", CFRMItem::kNumeric, 0x0000FF),
                    CFRMItem("Remarks", "none", CFRMItem::kText, 0x00FF00)};
    module.SetForm(form);
    CDataFormDlg dialog;
    dialog.Show(&module, true, 0);
    ASSERT_TRUE(dialog.isVisible());
    // Item controls are numbered in pairs: the first item has label 10 and edit 11, the second has
    // edit 13.
    auto* number = dialog.findChild<QLineEdit*>("11");
    auto* text = dialog.findChild<QLineEdit*>("13");
    ASSERT_TRUE(number && text);
    EXPECT_EQ(number->width(), 100);
    EXPECT_EQ(text->width(), 200);
    EXPECT_EQ(number->text(), "70"); // edits start at the items' defaults
    EXPECT_EQ(text->text(), "none");
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is red here, not blue.
    EXPECT_EQ(dialog.findChild<QWidget*>("10")->palette().color(QPalette::Window), QColor(255, 0, 0));
    auto* ok = dialog.findChild<QPushButton*>("1");
    EXPECT_NEAR(ok->geometry().center().x(), dialog.width() / 2, 2);
    EXPECT_GT(ok->y(), text->geometry().bottom());
    EXPECT_NEAR(dialog.geometry().center().x(), 800, 2);
    EXPECT_EQ(pointer.Position(), dialog.mapToGlobal(dialog.rect().center()));

    // A plain QDialog closes on Escape; this form must stay until OK is pressed.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FormWindows, AFormThatNotifiesTellsItsWindowOnce)
{
    struct Target : platform::IMessageTarget
    {
        Target() : handle(platform::RegisterWindow(this)) {}
        ~Target() override { platform::UnregisterWindow(handle); }
        LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override
        {
            received.emplace_back(message, wParam);
            return 0;
        }
        HWND handle;
        std::vector<std::pair<UINT, WPARAM>> received;
    } target;
    CEnterDataDlg module;
    // Declared after the target, so the dialog is destroyed before the window it notifies.
    CDataFormDlg dialog;
    dialog.Show(&module, false, target.handle);
    dialog.CloseForm();
    dialog.CloseForm();
    EXPECT_TRUE(WaitFor([&] { return !target.received.empty(); }));
    // One more pass of the event loop gives a second notification the chance to arrive; without it
    // a duplicate could go unseen.
    QApplication::processEvents();
    EXPECT_EQ(target.received, (std::vector<std::pair<UINT, WPARAM>>{{1031, 1002}}));
}

TEST_F(FormWindows, DesignerEditsTheDocumentThroughItsControls)
{
    auto doc = std::make_unique<CFRMDoc>();
    // The frame takes over the document, so from here on it is reached through GetDocument().
    CFRMChildFrame frame(std::move(doc));
    frame.show();
    CFRMView& view = *frame.GetView();
    auto* label = view.findChild<QLineEdit*>("1151");
    auto* list = view.findChild<QListWidget*>("1169");
    EXPECT_FALSE(label->isEnabled());

    QTest::mouseClick(view.findChild<QPushButton*>("1147"), Qt::LeftButton); // Add Below
    EXPECT_TRUE(label->isEnabled());
    // Typing takes effect with no step to confirm it: the list, the document and the title have
    // all changed by the next lines.
    QTest::keyClicks(label, "Pain");
    EXPECT_EQ(list->item(0)->text(), "Pain");
    EXPECT_EQ(frame.GetDocument().GetForm().m_items[0].m_strLabel, "Pain");
    EXPECT_EQ(frame.windowTitle(), "Untitled [modified]");

    // Stands in for the colour dialog, which would wait for a user; returning true means a colour
    // was chosen.
    view.SetColorChooser([](COLORREF& color) {
        color = 0x123456;
        return true;
    });
    view.OnChooseColour();
    EXPECT_EQ(frame.GetDocument().GetForm().m_items[0].m_color, 0x123456u);
    view.findChild<QAbstractButton*>("1167")->click(); // Text
    // isVisibleTo asks whether the edit would show inside the view, whatever the state of the
    // window around it.
    EXPECT_TRUE(view.findChild<QLineEdit*>("1170")->isVisibleTo(&view));
    EXPECT_FALSE(view.findChild<QLineEdit*>("1171")->isVisibleTo(&view));
    QTest::keyClicks(view.findChild<QLineEdit*>("1170"), "mild");
    EXPECT_EQ(frame.GetDocument().GetForm().m_items[0].m_nType, CFRMItem::kText);
    EXPECT_EQ(frame.GetDocument().GetForm().m_items[0].m_strDefault, "mild");

    view.OnPreview();
    ASSERT_NE(view.GetPreview(), nullptr);
    // 200 is the width of a text edit, 100 that of a number, so the preview has followed the
    // change of type.
    EXPECT_EQ(view.GetPreview()->findChild<QLineEdit*>("11")->width(), 200);

    QTest::mouseClick(view.findChild<QPushButton*>("1143"), Qt::LeftButton); // Delete
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(label->isEnabled());
}

// Every text field of the designer: the item's label and its default text go into the form file, and are refused
// with a message or read back as typed from the file's bytes; the default number's edit takes digits only.
TEST_F(FormWindows, EveryDesignerTextIsRefusedOrReadBackFromTheFile)
{
    CFRMChildFrame frame(std::make_unique<CFRMDoc>());
    frame.show();
    CFRMView& view = *frame.GetView();
    QTest::mouseClick(view.findChild<QPushButton*>("1147"), Qt::LeftButton); // Add Below
    QTest::keyClicks(view.findChild<QLineEdit*>("1151"), "Pain");            // an item without a label is not kept
    view.findChild<QAbstractButton*>("1167")->click();                       // Text
    // Makes a reader for one text field. The inner function runs when it is called, not here: it
    // stores the form as it is then, loads the bytes into a new CFRMParam and returns the field
    // from that copy, so a text lost in the file format shows up. It holds the frame by reference,
    // so the frame must outlive it.
    const auto stored = [&frame](std::string CFRMItem::*field) {
        return [&frame, field]() -> std::optional<QString> {
            CFRMParam reopened;
            // Anything but one item read back yields a fixed text, so the failure shows as a
            // mismatch instead of an access past the end.
            if (!reopened.Load(frame.GetDocument().GetForm().Store()) || reopened.m_items.size() != 1)
                return QString("(the form cannot be read back)");
            return platform::ToQString(reopened.m_items[0].*field);
        };
    };
    // The text edit 1170 and the number edit 1171 share one reader because both fill the item's
    // default.
    FeedEveryText(view, "Form designer",
                  {{"1151", stored(&CFRMItem::m_strLabel)},
                   {"1170", stored(&CFRMItem::m_strDefault)},
                   {"1171", stored(&CFRMItem::m_strDefault)}},
                  {}, boxes);
}
