/*
 * Reads the size limits from the settings and cuts texts to a number of characters.
 * CurrentSyncLimits starts from the defaults of SyncLimits and replaces those for which a positive
 * number is set.
 */
#include "session/synclimits.h"
#include "platform/settings.h"

namespace modTools {

namespace {

qint64 positiveSetting(const QString &key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = GetSetting(QStringLiteral("Misc"), key).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

SyncLimits CurrentSyncLimits()
{
    SyncLimits limits;
    limits.configBytes = positiveSetting(QStringLiteral("MaxConfigBytes"), limits.configBytes);
    limits.portionBytes = positiveSetting(QStringLiteral("MaxPortionBytes"), limits.portionBytes);
    // Capped at 2^30 while still 64 bits wide, so the value fits an int.
    limits.fieldChars = int(qMin<qint64>(positiveSetting(QStringLiteral("MaxFieldChars"), limits.fieldChars),
                                         qint64(1) << 30));
    return limits;
}

bool CutToChars(QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return false; // never more characters than UTF-16 units
    // For "a", a pair and "b" with maxChars 2, units ends at 1 + 2 = 3. A lone surrogate counts as
    // one character.
    qsizetype units = 0;
    for (int chars = 0; chars < maxChars && units < text.size(); ++chars)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size()
                        && text.at(units + 1).isLowSurrogate()
                ? 2
                : 1;
    // Two pairs with maxChars 3 are 4 units but only 2 characters: nothing to cut.
    if (units >= text.size())
        return false;
    text.truncate(units);
    return true;
}

} // namespace modTools
