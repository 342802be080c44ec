// The numeric edit control: a number with a range, two step sizes and a display format. Its value-changed
// signal fires for every value the program writes (windows that must not react guard the write themselves)
// and for every value the user commits that differs from the last one or had to be brought into range.
// The value is always what the edit shows: finite, within the range, rounded to the format's decimals (an
// edit of format "#" holds whole numbers). Text that is no finite number ("inf", "nan") is refused and the
// last value shows again.
#pragma once

#include <QAbstractSpinBox>

#include <string>

class CCWNumEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit CCWNumEdit(QWidget* parent = nullptr);

    double GetValue() const { return m_dValue; }
    // A value outside the range is brought to the nearer limit, and the signal says so; a value that is not
    // finite is refused (the value stays).
    void SetValue(double value);
    double GetMinimum() const { return m_dMinimum; }
    double GetMaximum() const { return m_dMaximum; }
    void SetMinimum(double minimum) { SetMinMax(minimum, m_dMaximum); }
    void SetMaximum(double maximum) { SetMinMax(m_dMinimum, maximum); }
    // A value outside the new range is brought into it (and signalled).
    void SetMinMax(double minimum, double maximum);
    // Step of the arrow keys and buttons, and of Page Up and Page Down.
    double GetIncrement() const { return m_dIncrement; }
    void SetIncrement(double step) { m_dIncrement = step; }
    double GetLargeIncrement() const { return m_dLargeIncrement; }
    void SetLargeIncrement(double step) { m_dLargeIncrement = step; }
    // Display format: "#" digits before an optional "." and up to that many "#" (or "0") decimals, e.g.
    // ".#####" shows at most five decimals without trailing zeros and "#" shows whole numbers.
    void SetFormat(const std::string& format);

    void stepBy(int steps) override;
    // Wide enough for the value and the range's ends as they are shown (at most kMaxShownChars characters).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kMaxShownChars = 12;
    // The range of an edit whose window sets none: what an int holds, so that no reader's cast overflows.
    static constexpr double kDefaultLimit = 1e9;

signals:
    void ValueChanged(double value, double previous, bool outOfRange);

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Brings the value into range, shows it and signals.
    void Apply(double value, bool always);
    void Commit();
    QString Format(double value) const;
    // The value as the format shows it, kept within the range.
    double Shown(double value) const;

    double m_dValue = 0.0;
    double m_dMinimum = -kDefaultLimit;
    double m_dMaximum = kDefaultLimit;
    double m_dIncrement = 1.0;
    double m_dLargeIncrement = 10.0;
    int m_nDecimals = 5;
    bool m_bTrimZeros = true;
};
