/*
 * A spin box for a floating-point number that keeps its value within limits and equal to the text
 * it shows where the limits allow. Typed text becomes a value in Commit, when editing finishes or
 * before a step. Commit, steps, SetValue, SetMinMax and SetFormat set the value through Apply,
 * which clamps it, rounds it through Shown, writes the text and emits ValueChanged. Format makes
 * the text and must stay readable by the same locale, since Shown and Commit parse it back.
 */
#include "platform/cw/CWNumEdit.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

CCWNumEdit::CCWNumEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setKeyboardTracking(false);
    QLocale numbers = locale();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(numbers);
    // Format uses the widget's locale, so this has to follow setLocale.
    lineEdit()->setText(Format(m_dValue));
    connect(this, &QAbstractSpinBox::editingFinished, this, &CCWNumEdit::Commit);
}

// Emits ValueChanged even when the value stays the same.
void CCWNumEdit::SetValue(double value) { Apply(value, true); }

void CCWNumEdit::SetMinMax(double minimum, double maximum)
{
    // Limits given in the wrong order are swapped, since std::clamp in Apply needs minimum <=
    // maximum.
    m_dMinimum = std::min(minimum, maximum);
    m_dMaximum = std::max(minimum, maximum);
    if (m_dValue < m_dMinimum || m_dValue > m_dMaximum)
        Apply(m_dValue, true);
}

double CCWNumEdit::Shown(double value) const
{
    bool ok = false;
    double shown = locale().toDouble(Format(value), &ok);
    if (!ok)
        return value;
    // Rounding may step past a limit that has more decimals than are shown: take the shown step inside.
    const double unit = std::pow(10.0, -m_nDecimals);
    // With one decimal and a maximum of 2.56, 2.56 shows as 2.6, which is too high, so 2.5 is
    // taken. If the minimum were 2.52, neither step would fit and the value would stay unrounded.
    if (shown < m_dMinimum)
        shown = locale().toDouble(Format(shown + unit));
    else if (shown > m_dMaximum)
        shown = locale().toDouble(Format(shown - unit));
    return shown >= m_dMinimum && shown <= m_dMaximum ? shown : value;
}

void CCWNumEdit::Apply(double value, bool always)
{
    if (!std::isfinite(value))
        value = m_dValue;
    const double clamped = std::clamp(value, m_dMinimum, m_dMaximum);
    const bool outOfRange = clamped != value;
    const double previous = m_dValue;
    m_dValue = Shown(clamped);
    lineEdit()->setText(Format(m_dValue));
    // Emitted last, so that a handler finds the new value and text in place. The test uses the
    // value before rounding.
    if (always || outOfRange || clamped != previous)
        emit ValueChanged(m_dValue, previous, outOfRange);
}

void CCWNumEdit::Commit()
{
    bool ok = false;
    const double typed = locale().toDouble(lineEdit()->text().trimmed(), &ok);
    if (!ok || !std::isfinite(typed))
    {
        lineEdit()->setText(Format(m_dValue)); // not a finite number: the value stays
        return;
    }
    Apply(typed, false);
}

void CCWNumEdit::stepBy(int steps)
{
    // Takes in pending text first: with 5 stored, 7 typed and an increment of 1, a step up gives
    // 8.
    Commit();
    Apply(m_dValue + steps * m_dIncrement, false);
}

void CCWNumEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)
    {
        Commit();
        Apply(m_dValue + (event->key() == Qt::Key_PageUp ? m_dLargeIncrement : -m_dLargeIncrement), false);
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

QAbstractSpinBox::StepEnabled CCWNumEdit::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_dValue < m_dMaximum)
        enabled |= StepUpEnabled;
    if (m_dValue > m_dMinimum)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State CCWNumEdit::validate(QString& input, int&) const
{
    const QString text = input.trimmed();
    bool ok = false;
    const double value = locale().toDouble(text, &ok);
    // Numbers beyond the limits are accepted while typing; Apply clamps them on Commit.
    if (ok)
        return std::isfinite(value) ? QValidator::Acceptable : QValidator::Invalid;
    // Room for a number on its way: a sign, a separator, an exponent.
    for (const QChar c : text)
    {
        if (!c.isDigit() && c != locale().decimalPoint() && c != locale().negativeSign() &&
            c != locale().positiveSign() && c != 'e' && c != 'E')
            return QValidator::Invalid;
    }
    return QValidator::Intermediate;
}

void CCWNumEdit::SetFormat(const std::string& format)
{
    const std::size_t point = format.find('.');
    // Each character after the point counts as a decimal: "0.00" gives two fixed decimals, "0.##"
    // up to two with trailing zeros trimmed.
    m_nDecimals = point == std::string::npos ? 0 : static_cast<int>(format.size() - point - 1);
    m_bTrimZeros = point == std::string::npos || format.find('0', point) == std::string::npos;
    // Rounds the stored value to the new format, without a signal while it is within the limits.
    Apply(m_dValue, false);
}

QSize CCWNumEdit::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    int width = 0;
    for (double shown : {m_dMinimum, m_dMaximum, m_dValue})
    {
        // A wide range (such as 1e12) is no width to show: its text is counted at the cap.
        const QString text = Format(shown).left(kMaxShownChars);
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    width = std::max(width, metrics.horizontalAdvance("-8.8888"));
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(width + 2 * metrics.horizontalAdvance(' '), lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QString CCWNumEdit::Format(double value) const
{
    QString text = locale().toString(value, 'f', m_nDecimals);
    // Without decimals nothing is trimmed, or 100 would become 1.
    if (m_bTrimZeros && m_nDecimals > 0)
    {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(locale().decimalPoint()))
            text.chop(1);
    }
    // With two trimmed decimals, -0.004 is cut down to "-0" and shown as "0".
    if (text == locale().negativeSign() + QString("0"))
        text = "0";
    return text;
}
