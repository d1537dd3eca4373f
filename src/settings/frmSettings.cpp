#include "settings/frmSettings.h"
#include "settings/options.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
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
            m_controls.append({&o, check, nullptr});
            break;
        }
        case settings::Kind::Folder:
            addFolderRow(o, layout);
            break;
        case settings::Kind::Port: {
            auto *label = new QLabel(o.label, this);
            auto *number = new QSpinBox(this);
            number->setObjectName(QLatin1String(o.key));
            number->setRange(1, 65535);
            number->setValue(settings::OptionValue(o).toInt());
            label->setBuddy(number);
            layout->addWidget(label);
            layout->addWidget(number);
            Control c{&o};
            c.number = number;
            m_controls.append(c);
            break;
        }
        case settings::Kind::Text:
        case settings::Kind::Seconds: {
            auto *label = new QLabel(o.label, this);
            auto *text = new QLineEdit(settings::OptionValue(o), this);
            text->setObjectName(QLatin1String(o.key));
            if (o.kind == settings::Kind::Seconds)
                text->setValidator(new QIntValidator(1, settings::MaxSeconds, text));
            label->setBuddy(text);
            layout->addWidget(label);
            layout->addWidget(text);
            Control c{&o};
            c.text = text;
            m_controls.append(c);
            break;
        }
        }
        if (o.note) {
            const QString note = o.note();
            if (!note.isEmpty()) {
                auto *label = new QLabel(note, this);
                label->setObjectName(QLatin1String(o.key) + QStringLiteral("Note"));
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                label->setWordWrap(true);
                layout->addWidget(label);
            }
        }
    }
    layout->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void frmSettings::addFolderRow(const settings::Option &option, QVBoxLayout *layout)
{
    auto *label = new QLabel(option.label, this);
    auto *row = new QHBoxLayout;
    auto *text = new QLineEdit(settings::OptionValue(option), this);
    text->setObjectName(QLatin1String(option.key));
    label->setBuddy(text);
    auto *choose = new QPushButton(QStringLiteral("Выбрать..."), this);
    choose->setObjectName(QLatin1String(option.key) + QStringLiteral("Choose"));
    choose->setAutoDefault(false);
    choose->setAccessibleName(QStringLiteral("Выбрать папку"));
    connect(choose, &QPushButton::clicked, this, [this, text] {
        const QString chosen =
                QFileDialog::getExistingDirectory(this, QStringLiteral("Папка книг"), text->text());
        if (!chosen.isEmpty())
            text->setText(QDir::toNativeSeparators(chosen));
    });
    row->addWidget(text, 1);
    row->addWidget(choose);
    layout->addWidget(label);
    layout->addLayout(row);
    m_controls.append({&option, nullptr, text});
}

void frmSettings::accept()
{
    for (const Control &c : m_controls) {
        const settings::Option &option = *c.option;
        const QString value = c.value();
        // A number past its bound is not taken: the value stays as it was.
        if (option.kind == settings::Kind::Seconds && !value.isEmpty() && !c.text->hasAcceptableInput())
            continue;
        if (value != settings::OptionValue(option))
            settings::SaveOption(option, value);
    }
    QDialog::accept();
}

QString frmSettings::Control::value() const
{
    if (check)
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (number)
        return QString::number(number->value());
    return text->text().trimmed();
}
