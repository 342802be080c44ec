/*
 * Shows one or more vertical rating scales on the subject's screen, reads ratings from the mouse,
 * a joystick or dragged sliders, and stores them. Create runs it for a module and RunModal as a
 * preview, which stores nothing. A rating that needs confirming goes from kRating to kAsking, and
 * then to kAccepted or back to kRating; input is ignored unless the state allows it. An AutoSample
 * skips the question and stores on a timer. With a single scale the value lives in the first slot,
 * where -1 means no rating yet; with several, the sliders hold the values.
 */
#include "modules/rating/RateDlg.h"

#include "app_core/KivexApp.h"
#include "devices/DeviceServices.h"
#include "devices/SoftTrigger.h"
#include "modules/AutoSampleDlg.h"
#include "modules/VASBase.h"
#include "modules/VASDataStore.h"
#include "modules/rating/SubjectMonitor.h"
#include "modules/rating/YesNoDlg.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/SubjectPointer.h"
#include "res/SubjectResource.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace
{
// The joystick is polled 20 times a second.
constexpr int kJoystickPeriodMs = 50;
constexpr int kMinSamplePeriodMs = 100;
constexpr int kBottomBand = 50;
constexpr int kPromptFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
// Shared by all rating dialogs and read when a dialog is prepared, so a new path does not affect
// one already open.
std::string g_joystickPath = CJoystick::kDefaultPath;

// The Linux axis range moved to the unsigned range the calibration works in.
unsigned AxisToUnsigned(int value) { return static_cast<unsigned>(value - CJoystick::kAxisMin); }

QRect ToQRect(const rating::Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

} // namespace

// Sized in pixels, so it does not change with the screen's resolution setting. Measuring and
// painting both use it; a different font in either would make the text miss its rectangle.
QFont CRateDlg::TextFont()
{
    QFont font("Arial");
    font.setPixelSize(32);
    return font;
}

void CRateDlg::SetJoystickPath(const std::string& path) { g_joystickPath = path; }

// A missing module or one of another type is reported, but the dialog is still built, which is why
// the other methods check m_pModule. The timers are only connected here; they start when the
// window is prepared or sampling begins.
CRateDlg::CRateDlg(CVASBase* module, bool preview, QWidget* parent)
    : QDialog(parent, (preview ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pModule(module), m_bPreview(preview)
{
    setObjectName(platform::ControlName(IDD_RATE));
    const ModuleType type = module ? module->GetModuleType() : ModuleType{};
    if (!module ||
        (type != ModuleType::ButtonSample && type != ModuleType::AutoSample && type != ModuleType::MultiButtonSample))
        KVX_INTERNAL_ERROR();
    // Without tracking, moves would arrive only while a button is held down.
    setMouseTracking(true);
    MakeSliders();
    m_joystickTimer.setInterval(kJoystickPeriodMs);
    connect(&m_joystickTimer, &QTimer::timeout, this, [this] { OnJoystickTick(); });
    connect(&m_sampleTimer, &QTimer::timeout, this, [this] { StoreRating(); });
}

CRateDlg::~CRateDlg()
{
    delete m_pConfirm;
    m_sampleTimer.stop();
    m_joystickTimer.stop();
    ReleasePointer();
    m_joystick.Close();
    // Set by AskConfirmation when the mouse is the input. With a joystick the pointer was not
    // moved and is left alone.
    if (m_bRestoreCursor)
        SubjectPointer().MoveTo(m_savedCursor);
}

bool CRateDlg::IsMulti() const { return m_pModule && m_pModule->GetModuleType() == ModuleType::MultiButtonSample; }

bool CRateDlg::IsAuto() const { return m_pModule && m_pModule->GetModuleType() == ModuleType::AutoSample; }

// Makes a slider for every slot at once; LayOutSlots later shows as many as the module needs. Qt
// deletes them with the dialog.
void CRateDlg::MakeSliders()
{
    for (int i = 0; i < static_cast<int>(m_slots.size()); ++i)
    {
        auto* slider = platform::WithId(new CCWSlide(Qt::Vertical, this), IDC_RATE_SLIDER_FIRST + i);
        slider->SetRange(0.0, 100.0);
        // The scale is the slot's width: its marks and their labels sit at its edges.
        slider->SetTrackFillsWidth(true);
        slider->setMouseTracking(true);
        slider->installEventFilter(this);
        // The slider numbers the right button 2; any other button counts as the left one. The
        // slot's index is captured by value, as the loop variable is gone when the signal comes.
        connect(slider, &CCWSlide::MouseUp, this, [this, i](int button, int, int, int) {
            OnButtonReleased(button == 2 ? Qt::RightButton : Qt::LeftButton, i);
        });
        m_slots[i].slider = slider;
    }
}

// Opens the window for a running module and returns at once; the result comes through
// OnRatingDone.
void CRateDlg::Create()
{
    PrepareWindow();
    if (IsAuto())
        StartSampling();
    activateWindow();
    setFocus();
}

// Opens the window and returns when it is closed. Unlike Create it starts no sampling.
int CRateDlg::RunModal()
{
    PrepareWindow();
    // The preview opens over the scale editor: it, not the editor, gets the keys (Escape closes the preview).
    activateWindow();
    setFocus();
    return exec();
}

// Both ways of opening come through here. The order matters: the slots are laid out and the input
// device is chosen before ZeroRating, which needs the first slot's rectangle and acts only for the
// mouse. UpdateCursor comes last because it depends on the device and the state.
void CRateDlg::PrepareWindow()
{
    const CVASColors colors = m_pModule ? m_pModule->GetColors() : CVASColors();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, platform::ToQColor(colors.background));
    // The confirmation panel's question is read on the scale's background, in the scale's text colour.
    palette.setColor(QPalette::WindowText, platform::ToQColor(colors.text));
    setPalette(palette);
    setAutoFillBackground(true);
    for (ScaleSlot& slot : m_slots)
    {
        slot.slider->SetPointerColor(colors.thermometer);
        // ButtonSample and AutoSample sliders only show the rating the pointer gives; the subject drags the
        // sliders of a MultiButtonSample.
        slot.slider->SetPointerStyle(IsMulti() ? CCWSlide::PointerStyle::Knob : CCWSlide::PointerStyle::Thermometer);
        // With a single scale the mouse events pass through the slider to the dialog, which does
        // the rating.
        slot.slider->setAttribute(Qt::WA_TransparentForMouseEvents, !IsMulti());
    }
    const QRect screen = GetSubjectMonitorRect();
    setGeometry(screen);
    show();
    m_windowRect = QRect(0, 0, screen.width(), screen.height());
    // In a window 1080 high the band starts at 1030 and takes the last 50 rows.
    m_bottomBand = QRect(0, m_windowRect.height() - kBottomBand, m_windowRect.width(), kBottomBand);
    // A module with no prompts still gets one slider, and one with more prompts than slots gets
    // all the slots.
    if (IsMulti())
        m_nShownSlots = std::clamp(m_pModule->GetPromptCount(), 1, static_cast<int>(m_slots.size()));
    LayOutSlots(m_windowRect.width(), m_windowRect.height());
    ChooseInputDevice();
    // Both start as "no rating", so nothing is left from an earlier showing.
    m_slots[0].value = -1.0;
    m_slots[0].previous = -1.0;
    m_nState = kRating;
    ZeroRating();
    UpdateCursor();
}

// Places the first m_nShownSlots sliders and hides the others, whose rectangles keep their old
// values.
void CRateDlg::LayOutSlots(int width, int height)
{
    const std::vector<rating::Rect> layout = rating::SliderLayout(width, height, m_nShownSlots);
    for (int i = 0; i < static_cast<int>(m_slots.size()); ++i)
    {
        const bool shown = i < m_nShownSlots;
        if (shown)
        {
            m_slots[i].rect = layout[i];
            // The bar spans the scale: 0 at its lower end mark, 100 at its upper one, as the ratings count.
            const int margin = CCWSlide::kTrackMargin;
            // The widget is larger than the slot by the track's margin at each end. With a margin
            // of 10, a slot from 100 to 900 gets a slider from 90 to 910, and its track covers
            // exactly 100 to 900.
            m_slots[i].slider->setGeometry(ToQRect(layout[i]).adjusted(0, -margin, 0, margin));
        }
        m_slots[i].slider->setVisible(shown);
    }
}

// Setting 0 is the mouse and 1 the joystick. Any other value is reported and kept, so UpdateRating
// will report it too. The joystick and its timer are stopped first, as the dialog may have used
// them before.
void CRateDlg::ChooseInputDevice()
{
    m_nInputDevice = KivexApp().GetSettingInt("VAS", "Input Device", 0);
    if (m_nInputDevice != 0 && m_nInputDevice != 1)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_joystick.Close();
    m_joystickTimer.stop();
    if (m_nInputDevice != 1)
        return;
    // No joystick, or one that cannot be read: the mouse, without a word to the subject.
    if (!m_joystick.Open(g_joystickPath))
    {
        m_nInputDevice = 0;
        return;
    }
    m_joystickCalibration = rating::JoystickCalibration::FromRanges(0, AxisToUnsigned(CJoystick::kAxisMax), 0,
                                                                    AxisToUnsigned(CJoystick::kAxisMax));
    m_highlighted = rating::JoystickChoice::None;
    m_joystickTimer.start();
}

// Starts the rating at the bottom of the scale if the setting asks for it. Several sliders are set
// directly. A single scale follows the pointer, so the pointer is moved instead, keeping its
// horizontal position.
void CRateDlg::ZeroRating()
{
    if (m_nInputDevice != 0 || !KivexApp().GetSettingInt("GENERAL", "Zero VAS", 0))
        return;
    if (IsMulti())
    {
        for (int i = 0; i < m_nShownSlots; ++i)
            m_slots[i].slider->SetValue(0.0);
        return;
    }
    // The slot is in client coordinates, the pointer in screen coordinates.
    const QPoint bottom = mapToGlobal(QPoint(0, m_slots[0].rect.bottom));
    SubjectPointer().MoveTo(QPoint(SubjectPointer().Position().x(), bottom.y()));
}

// Called only for an AutoSample, which makes the cast valid. The first sample is taken at once: a
// period of 500 ms gives samples at 0, 500, 1000 ms and so on.
void CRateDlg::StartSampling()
{
    const int period = static_cast<CAutoSampleDlg*>(m_pModule)->GetSamplePeriod();
    if (period < kMinSamplePeriodMs)
        KVX_INTERNAL_ERROR();
    StoreRating();
    // A timer with interval 0 would fire on every pass of the event loop. Too short a period is
    // reported but still used.
    m_sampleTimer.start(std::max(period, 1));
}

// For a single scale the slot is read, not the slider: the slider shows 0 when there is no rating,
// and the slot still says -1. An index out of range also gives -1.
double CRateDlg::GetSlotValue(int slot) const
{
    if (slot < 0 || slot >= static_cast<int>(m_slots.size()))
        return -1.0;
    return IsMulti() ? m_slots[slot].slider->GetValue() : m_slots[slot].value;
}

QRect CRateDlg::GetSlotRect(int slot) const { return ToQRect(m_slots[std::clamp(slot, 0, 4)].rect); }

// Takes a new rating for a single scale. The mouse's height gives the rating directly, while the
// joystick's deflection changes the last one.
void CRateDlg::UpdateRating()
{
    if (IsMulti())
        return;
    ScaleSlot& slot = m_slots[0];
    if (m_nInputDevice == 1)
    {
        const int deflection =
            rating::JoystickDeflection(m_joystickCalibration, AxisToUnsigned(m_joystick.GetPosition().y));
        slot.value = rating::ApplyJoystick(slot.value, deflection);
    }
    else if (m_nInputDevice == 0)
    {
        const QPoint client = mapFromGlobal(SubjectPointer().Position());
        slot.value = rating::MouseToRating(client.y(), slot.rect);
    }
    else
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // Compares the previous rating with the new one, so previous may be updated only afterwards;
    // the other way round they would be equal and no crossing could be seen.
    FireOnCrossing();
    slot.previous = slot.value;
}

// Fires the module's trigger line when an AutoSample rating crosses the threshold, up to the
// module's maximum. The crossing counts even if no line was found: with a maximum of 2, the third
// crossing does nothing either way.
void CRateDlg::FireOnCrossing()
{
    if (!IsAuto() || m_bPreview)
        return;
    const auto* module = static_cast<const CAutoSampleDlg*>(m_pModule);
    const ScaleSlot& slot = m_slots[0];
    if (!module->GetUseTriggering() || m_nTriggerCount >= module->GetMaxTriggers() ||
        !rating::CrossesThreshold(slot.previous, slot.value, module->GetThreshold(), module->GetRising()))
        return;
    if (IDeviceServices* services = DeviceServices())
        if (CSoftTrigger* line = services->GetSoftTrigger(module->GetTriggerLine()))
            line->Fire(-1.0);
    ++m_nTriggerCount;
}

// The preview's line is repainted on every move, but the rating changes only for a single scale,
// with the mouse, and while no question is open. The value being confirmed therefore stays put.
void CRateDlg::OnPointerMoved()
{
    if (m_bPreview)
        update(m_bottomBand);
    if (m_nState != kRating || m_nInputDevice != 0 || IsMulti())
        return;
    UpdateRating();
    // The slider's range starts at 0, so "no rating" (-1) is shown as 0.
    m_slots[0].slider->SetValue(std::max(m_slots[0].value, 0.0));
    update();
}

// Runs on each poll: highlights and answers while the question is open, and otherwise moves the
// rating.
void CRateDlg::OnJoystickTick()
{
    if (!m_joystick.IsPlugged())
    {
        // Unplugged while rating: go on with the mouse.
        m_joystickTimer.stop();
        m_nInputDevice = 0;
        UpdateCursor();
        return;
    }
    if (m_bPreview)
        update(m_bottomBand);
    const int presses = m_joystick.TakeButtonPresses();
    if (m_nState == kAsking)
    {
        // A press answers with the choice the subject saw highlighted before it, never one made in passing.
        if (presses > 0 && m_highlighted == rating::JoystickChoice::Yes)
            return AcceptRating();
        if (presses > 0 && m_highlighted == rating::JoystickChoice::No)
            return RejectRating();
        m_highlighted =
            rating::JoystickHighlight(m_joystickCalibration, AxisToUnsigned(m_joystick.GetPosition().x), m_highlighted);
        if (m_pConfirm && m_highlighted == rating::JoystickChoice::Yes)
            m_pConfirm->HighlightYes();
        else if (m_pConfirm && m_highlighted == rating::JoystickChoice::No)
            m_pConfirm->HighlightNo();
        return;
    }
    if (presses > 0)
        m_highlighted = rating::JoystickChoice::None;
    if (m_nState != kRating)
        return;
    UpdateRating();
    m_slots[0].slider->SetValue(std::max(m_slots[0].value, 0.0));
    update();
}

// slider is the slot's index, or -1 for a release on the window itself. A ButtonSample asks on
// either button over the window, or on the left one from a slider. A MultiButtonSample asks only
// on the right button over a slider, since a left release ends a drag. An AutoSample never asks.
void CRateDlg::OnButtonReleased(Qt::MouseButton button, int slider)
{
    if (m_nState != kRating || !m_pModule)
        return;
    const ModuleType type = m_pModule->GetModuleType();
    const bool asks = slider < 0 ? type == ModuleType::ButtonSample
                                 : (type == ModuleType::MultiButtonSample && button == Qt::RightButton) ||
                                       (type == ModuleType::ButtonSample && button == Qt::LeftButton);
    if (asks)
        AskConfirmation();
}

void CRateDlg::AskConfirmation()
{
    if (m_nState != kRating)
        return;
    // Set before the panel is made, so a second release cannot open another one.
    m_nState = kAsking;
    m_pConfirm = new CYesNoDlg(this);
    if (m_nInputDevice == 0)
    {
        // Saved before the panel confines the pointer, so that it can go back to the height that
        // gave the rating.
        m_savedCursor = SubjectPointer().Position();
        m_bRestoreCursor = true;
        m_pConfirm->ConfineCursor();
    }
    UpdateCursor();
}

// Called when the subject answers Yes. It stores before Finish, which may have the module close
// the window. In kAccepted, further moves and releases are ignored.
void CRateDlg::AcceptRating()
{
    if (m_nState != kAsking || IsAuto())
        KVX_INTERNAL_ERROR();
    StoreRating();
    m_nState = kAccepted;
    Finish();
}

void CRateDlg::RejectRating()
{
    if (m_nState != kAsking || IsAuto())
        KVX_INTERNAL_ERROR();
    m_nState = kRating;
    // Must come before m_pConfirm is cleared: the state is already kRating, so the panel is the
    // only sign left that the pointer has to be released.
    ReleasePointer();
    if (m_pConfirm)
    {
        // The panel may be the one asking (its No button or its Escape): it goes once its handler returns.
        m_pConfirm->hide();
        m_pConfirm->deleteLater();
        m_pConfirm = nullptr;
    }
    // Gives the keys back to this window, Escape among them.
    setFocus();
    // Without this the next move would take the rating from where the No button was, and it would
    // jump.
    if (m_bRestoreCursor)
        SubjectPointer().MoveTo(m_savedCursor);
    UpdateCursor();
}

// Stores the current value or values; a preview stores none. The time is read once, so all sliders
// of a MultiButtonSample get the same one. Each goes to the stream of its own index, a single
// scale to that of the module's scale index. The state is not checked here; callers choose the
// moment.
void CRateDlg::StoreRating()
{
    if (m_bPreview || !m_pModule)
        return;
    const double time = KivexApp().GetExperimentTime();
    if (IsMulti())
    {
        for (int i = 0; i < m_nShownSlots; ++i)
            VASDataStore().StoreRatingElement(static_cast<float>(m_slots[i].slider->GetValue()), time,
                                              m_pModule->GetStreamName(i));
        return;
    }
    VASDataStore().StoreRatingElement(static_cast<float>(m_slots[0].value), time,
                                      m_pModule->GetStreamName(m_pModule->GetScaleIndex()));
}

// The common end for an accepted rating and for Escape. Sampling stops first, so no sample follows
// the end. A preview only leaves RunModal's exec().
void CRateDlg::Finish()
{
    m_sampleTimer.stop();
    if (m_bPreview)
    {
        done(QDialog::Accepted);
        return;
    }
    // The module closes this window (it goes once the current event is handled).
    if (CVASBase* module = m_pModule)
        module->OnRatingDone(true);
}

void CRateDlg::ReleasePointer()
{
    if (m_pConfirm || m_nState == kAsking)
        SubjectPointer().Release();
}

// Shows the arrow where the subject has to point at something: at several sliders, or at the
// answers with the mouse. To be called after every change of state or input device, as it reads
// both.
void CRateDlg::UpdateCursor()
{
    const bool arrow = IsMulti() || (m_nInputDevice == 0 && m_nState == kAsking);
    setCursor(arrow ? Qt::ArrowCursor : Qt::BlankCursor);
}

// Does not call QDialog's version, as a module's window is left for the module to close. Samples
// an AutoSample has already stored stay stored.
void CRateDlg::reject()
{
    // Escape: the rating ends without storing.
    Finish();
}

void CRateDlg::mouseMoveEvent(QMouseEvent* event)
{
    OnPointerMoved();
    QDialog::mouseMoveEvent(event);
}

void CRateDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        OnButtonReleased(event->button(), -1);
    QDialog::mouseReleaseEvent(event);
}

// The event's position, relative to the slider, is not needed: UpdateRating asks for the pointer's
// place on the screen. The event still goes on to the slider, so dragging works.
bool CRateDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A move over a slider is a move over the window.
    if (event->type() == QEvent::MouseMove)
        OnPointerMoved();
    return QDialog::eventFilter(watched, event);
}

// Paints marks, labels and prompts beside the sliders, which draw themselves as child widgets.
void CRateDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    const CVASColors colors = m_pModule ? m_pModule->GetColors() : CVASColors();
    painter.setPen(QPen(platform::ToQColor(colors.text), 4));
    painter.setFont(TextFont());
    for (int p = 0; p < m_nShownSlots; ++p)
        PaintSlot(painter, p);
    if (m_bPreview)
        painter.drawText(m_bottomBand, Qt::AlignHCenter | Qt::AlignTop, PreviewLine());
}

// A rating of 42.36 reads "Preview mode: 42.4". With several sliders the first slot's value stays
// at -1, so no number appears.
QString CRateDlg::PreviewLine() const
{
    // Until the pointer gives a rating there is none to show.
    if (m_slots[0].value < 0.0)
        return QStringLiteral("Preview mode");
    return QString::asprintf("Preview mode: %.1f", m_slots[0].value);
}

QRect CRateDlg::GetPreviewLineRect() const
{
    return QFontMetrics(TextFont()).boundingRect(m_bottomBand, Qt::AlignHCenter | Qt::AlignTop, PreviewLine());
}

// The rectangle for slot p's prompt, empty if the slot is not shown. PaintSlot draws into it, so
// both must choose the prompt in the same way: the slot's own for several sliders, the first for
// an AutoSample, otherwise the one of the module's scale index.
QRect CRateDlg::GetPromptRect(int p) const
{
    if (!m_pModule || p < 0 || p >= m_nShownSlots)
        return QRect();
    const rating::Rect& slot = m_slots[p].rect;
    const int promptIndex = IsMulti() ? p : IsAuto() ? 0 : m_pModule->GetScaleIndex();
    const QString prompt = platform::ToQString(m_pModule->GetPrompt(promptIndex));
    // Centred under the slider, above the preview's line when there is one. A single slider's prompt may use
    // the window's width; side by side sliders each keep to their own column.
    const int bottom = m_bPreview ? m_bottomBand.top() : m_windowRect.bottom() + 1;
    const int wrapWidth = IsMulti() ? slot.Width() - 10 : m_windowRect.width() - 20;
    // Only the size is used. The box is 1 pixel high because the text may grow beyond it
    // downwards, while its width sets the wrapping.
    const QRect measured =
        QFontMetrics(TextFont()).boundingRect(QRect(0, 0, std::max(wrapWidth, 1), 1), kPromptFlags, prompt);
    const int x = slot.left + slot.Width() / 2;
    // Halfway between slider and bottom, but moved up if the text would run out. With the slot
    // ending at 900 and the bottom at 1080, a prompt 40 high is centred at 990; one 200 high at
    // 1080 - 100 - 2 = 978.
    const int y = std::min((slot.bottom + bottom) / 2, bottom - measured.height() / 2 - 2);
    return QRect(x - measured.width() / 2 - 6, y - measured.height() / 2 - 1, measured.width() + 12,
                 measured.height() + 2);
}

// Draws the marks at every slider but their labels only at the first, as there is no room for them
// between sliders side by side. Without a module there is nothing to draw.
void CRateDlg::PaintSlot(QPainter& painter, int p)
{
    const rating::Rect& slot = m_slots[p].rect;
    if (m_pModule)
        for (const CVASItem& mark : m_pModule->GetMarks())
        {
            const int y = rating::MarkY(mark.rating, slot);
            // Any side other than 0 puts the mark on the left.
            const bool left = mark.side != 0;
            if (left)
                painter.drawLine(slot.left - 15, y, slot.left, y);
            else
                painter.drawLine(slot.right, y, slot.right + 15, y);
            if (p == 0)
                PaintLabel(painter, platform::ToQString(mark.label), y, slot, left);
        }
    if (!m_pModule)
        return;
    const int promptIndex = IsMulti() ? p : IsAuto() ? 0 : m_pModule->GetScaleIndex();
    painter.drawText(GetPromptRect(p), kPromptFlags, platform::ToQString(m_pModule->GetPrompt(promptIndex)));
}

// Draws a label beside its mark, centred on the mark's height and wrapped to the space up to the
// window's edge.
void CRateDlg::PaintLabel(QPainter& painter, const QString& label, int y, const rating::Rect& slot, bool left)
{
    QString text = label;
    // A backslash followed by n in the label's text stands for a line break.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const int align = (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextWordWrap;
    const int markStart = left ? slot.left - 15 : slot.right + 15;
    // The width is at least 1, even when the mark is at the window's edge and no space is left.
    const QRect box = left ? QRect(0, 0, std::max(markStart - 5, 1), 1)
                           : QRect(markStart, 0, std::max(m_windowRect.width() - 5 - markStart, 1), 1);
    const QRect measured = painter.boundingRect(box, align, text);
    const int height = measured.height();
    // For a slot starting at 300 the mark starts at 285, so a left label 100 wide goes to 285 - 6
    // - 100 = 179, leaving a gap of 6 pixels before the mark.
    const QRect target = left
                             ? QRect(markStart - 6 - measured.width(), y - height / 2 - 1, measured.width(), height + 2)
                             : QRect(markStart + 6, y - height / 2 - 1, measured.width(), height + 2);
    painter.drawText(target, align | Qt::AlignVCenter, text);
}
