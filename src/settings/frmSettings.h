#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class QLineEdit;
class QSpinBox;
namespace settings {
struct Option;
}

// "Настройки": one control per option of the table (options.h); OK writes the changed ones into
// the settings file and applies them at once, Отмена and Esc leave everything as it was.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmSettings(QWidget *owner);

    void accept() override;

private:
    struct Control {
        const settings::Option *option;
        QCheckBox *check = nullptr;
        QSpinBox *number = nullptr;
        QLineEdit *text = nullptr;
        QString value() const;
    };
    QList<Control> m_controls;
};
