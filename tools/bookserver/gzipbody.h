#pragma once
#include <QByteArray>

// A gzip member (RFC 1952) of body followed by padding spaces up to expandedBytes in all: a few
// kilobytes on the wire that a client unpacks into many megabytes. A body already that long is
// compressed as it is.
QByteArray gzipPadded(const QByteArray &body, qint64 expandedBytes);
