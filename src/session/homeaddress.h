#pragma once
#include <QString>

// Settings of the system: the book server's base URL and the address for feedback.
namespace modTools {

// Always ends in "/". Default: the bundled book server on loopback.
QString HomeAddress();
void SetHomeAddress(const QString &url); // a missing final "/" is added
QString FeedbackAddress();
void SetFeedbackAddress(const QString &address);

} // namespace modTools
