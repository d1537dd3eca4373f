#pragma once
#include <QDomNode>
#include <QList>
#include <QString>
#include <optional>

namespace platform {

// A node of a loaded document: an element or an attribute. Copies share the document.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(const QDomNode &node) : m_node(node) {}

    bool isNull() const { return m_node.isNull(); }
    QString nodeName() const;
    // Element text, or attribute value.
    QString nodeTypedValue() const;
    // "name" (first child element) or "name/@attr" (that element's attribute); null when none.
    XmlNode selectSingleNode(const QString &path) const;
    // Child elements of that name in document order.
    QList<XmlNode> selectNodes(const QString &name) const;
    // nullopt when the attribute is absent; an empty text when it is present but empty.
    std::optional<QString> getAttribute(const QString &name) const;

private:
    QDomNode m_node;
};

} // namespace platform
