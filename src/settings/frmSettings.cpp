#include "settings/frmSettings.h"
#include "settings/options.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

frmSettings::frmSettings(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto *layout = new QVBoxLayout(this);
    for (const settings::Option &o : settings::Options()) {
        switch (o.kind) {
        case settings::Kind::Flag: {
            auto *check = new QCheckBox(o.label, this);
            check->setObjectName(QLatin1String(o.key));
            check->setChecked(settings::OptionValue(o) == QLatin1String("1"));
            layout->addWidget(check);
            m_controls.append({&o, check});
            break;
        }
        }
    }
    layout->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void frmSettings::accept()
{
    for (const Control &c : m_controls) {
        const settings::Option &option = *c.option;
        const QString value = c.check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        if (value != settings::OptionValue(option))
            settings::SaveOption(option, value);
    }
    QDialog::accept();
}
