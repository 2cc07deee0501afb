/*
 * Decides from the stored record whether the running version has expired and whether a prompt is
 * due; the overloads without an argument pass on the current time.
 */
#include "xml/tupgradeinfoxml.h"

#include "log/tloggerptr.h"

namespace {
int64_t nowSeconds()
{
    return TTimestamp().getSeconds();
}
}

bool TUpgradeInfoXML::isExpired() const
{
    return isExpired(nowSeconds());
}

bool TUpgradeInfoXML::isExpired(int64_t now) const
{
    if (!currentWillExpire.get())
        return false;
    // The expiry second itself still counts as valid.
    if (currentExpireDate.get().getSeconds() >= now)
        return false;
    static const TLoggerPtr logger = getLogger("Zorbel.RT.UPGR");
    LOG4CXX_WARN(logger, "current version has expired.");
    return true;
}

bool TUpgradeInfoXML::isNagDue() const
{
    return isNagDue(nowSeconds());
}

bool TUpgradeInfoXML::isNagDue(int64_t now) const
{
    if (!newVersion.get())
        return false;
    // With a last prompt at 0, 259200 is not yet due and 259201 is.
    return lastNag.get().getSeconds() + NAG_INTERVAL_SECONDS < now;
}

bool TUpgradeInfoXML::isQuiet() const
{
    return isQuiet(nowSeconds());
}

bool TUpgradeInfoXML::isQuiet(int64_t now) const
{
    return !isExpired(now) && !isNagDue(now);
}
