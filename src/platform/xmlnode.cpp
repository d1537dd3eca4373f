#include "platform/xmlnode.h"

namespace platform {

QString XmlNode::nodeName() const
{
    return m_node.nodeName();
}

QString XmlNode::nodeTypedValue() const
{
    if (m_node.isElement())
        return m_node.toElement().text();
    if (m_node.isAttr())
        return m_node.toAttr().value();
    return m_node.nodeValue();
}

XmlNode XmlNode::selectSingleNode(const QString &path) const
{
    // Steps of child element names, the last one possibly "@attribute".
    QDomNode current = m_node;
    const QStringList steps = path.split(QLatin1Char('/'));
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (current.isNull() || !current.isElement() || step.isEmpty())
            return XmlNode();
        if (step.startsWith(QLatin1Char('@'))) {
            if (i != steps.size() - 1)
                return XmlNode();
            const QDomAttr attr = current.toElement().attributeNode(step.mid(1));
            return attr.isNull() ? XmlNode() : XmlNode(attr);
        }
        current = current.firstChildElement(step);
    }
    return XmlNode(current);
}

QList<XmlNode> XmlNode::selectNodes(const QString &name) const
{
    QList<XmlNode> nodes;
    for (QDomElement e = m_node.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        nodes.append(XmlNode(e));
    return nodes;
}

std::optional<QString> XmlNode::getAttribute(const QString &name) const
{
    if (!m_node.isElement())
        return std::nullopt;
    const QDomElement e = m_node.toElement();
    if (!e.hasAttribute(name))
        return std::nullopt;
    return e.attribute(name);
}

} // namespace platform
