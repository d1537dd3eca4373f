#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;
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
        QLineEdit *text = nullptr;
        QSpinBox *number = nullptr;
        QString value() const;
    };
    void addFolderRow(const settings::Option &option, QVBoxLayout *layout);
    QList<Control> m_controls;
};
