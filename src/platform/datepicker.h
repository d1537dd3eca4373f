#pragma once
#include <QDate>
#include <QWidget>
#include <optional>

class QCheckBox;
class QDateEdit;

namespace platform {

// A date picker with a check box: unchecked means no date.
class DatePicker : public QWidget {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);
    std::optional<QDate> value() const;
    // A date ticks the box; nullopt clears it (the shown date stays).
    void setValue(const std::optional<QDate> &value);
    QCheckBox *checkBox() const { return m_check; }
    QDateEdit *dateEdit() const { return m_edit; }

signals:
    // A new date or a changed check box.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deselectUnlessFocused();

    QCheckBox *m_check;
    QDateEdit *m_edit;
    bool m_updating = false; // setValue emits one changed() for both of its steps
};

} // namespace platform
