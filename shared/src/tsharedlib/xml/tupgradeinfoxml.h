#pragma once
#include "xml/tserialxml.h"

#include <cstdint>

// "UpgradeInfo": what the central service said about newer versions and
// what the user did about it.
class TUpgradeInfoXML : public TSerialXML::Branch
{
public:
    // Seconds between two prompts to upgrade.
    static constexpr int32_t NAG_INTERVAL_SECONDS = 259200;

    explicit TUpgradeInfoXML(TSerialXML::Branch* parent = nullptr) : Branch("UpgradeInfo", parent) {}
    TUpgradeInfoXML(const char*, TSerialXML::Branch* parent) : TUpgradeInfoXML(parent) {}

    // The running version has stopped being accepted (WARN on
    // "Zorbel.RT.UPGR" when so). now: seconds of the local clock.
    bool isExpired() const;
    bool isExpired(int64_t now) const;
    // A newer version exists and the last prompt is more than three days old.
    bool isNagDue() const;
    bool isNagDue(int64_t now) const;
    // Neither expired nor due for a prompt (expiry asked first).
    bool isQuiet() const;
    bool isQuiet(int64_t now) const;

    TSerialXML::Bool newVersion{"NewVersion", this};
    TSerialXML::String newVersionID{"NewVersionID", this};
    // When the user was last prompted.
    TSerialXML::DateAndTime lastNag{"LastNag", this, TTimestamp::SECONDS};
    // Where the new version is downloaded.
    TSerialXML::String url{"Url", this};
    TSerialXML::Int32 size{"Size", this};
    TSerialXML::Bool currentWillExpire{"CurrentWillExpire", this};
    TSerialXML::DateAndTime currentExpireDate{"CurrentExpireDate", this, TTimestamp::SECONDS};
    // The download failed.
    TSerialXML::Bool dnFail{"DnFail", this};
    TSerialXML::Bool launchNextTime{"LaunchNextTime", this};
};
