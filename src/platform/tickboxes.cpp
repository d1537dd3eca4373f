#include "platform/tickboxes.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace platform {

namespace {

class TickBoxStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_IndicatorItemViewItemCheck
            || option->palette.color(QPalette::Base).lightness() >= 128) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette::ColorGroup group =
                option->state & State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const QColor ink = option->palette.color(group, QPalette::Text);
        const int side = qMin(option->rect.width(), option->rect.height()) - 1;
        const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0 + 0.5,
                         option->rect.y() + (option->rect.height() - side) / 2.0 + 0.5, side - 1, side - 1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(option->palette.color(group, QPalette::Base));
        painter->drawRoundedRect(box, 1.5, 1.5);
        if (option->state & (State_On | State_NoChange)) {
            painter->setPen(QPen(ink, qMax(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            const QRectF in = box.adjusted(side / 5.0, side / 5.0, -side / 5.0, -side / 5.0);
            if (option->state & State_On) {
                QPainterPath tick;
                tick.moveTo(in.left(), in.center().y());
                tick.lineTo(in.left() + in.width() * 0.4, in.bottom());
                tick.lineTo(in.right(), in.top());
                painter->drawPath(tick);
            } else {
                painter->drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
            }
        }
        painter->restore();
    }
};

} // namespace

void keepTickBoxesVisible(QAbstractItemView *view)
{
    // The style the application uses, under its own name, as the one to draw everything else.
    auto *style = new TickBoxStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(view);
    view->setStyle(style);
}

} // namespace platform
