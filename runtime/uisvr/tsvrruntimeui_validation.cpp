#include "uisvr/tsvrruntimeui_validation.h"

#include "core/truntimeroot.h"
#include "xml/txmldoc.h"

namespace {
// The account record without its password.
class AccountStore : public TXMLStorage
{
public:
    explicit AccountStore(const std::shared_ptr<TXMLStorage>& store)
        : TXMLStorage(store ? store->getName() : std::string()), _store(store) {}
    bool read(TXMLDoc& message) override
    {
        if (!_store || !_store->read(message))
            return false;
        if (message.exists("/AccountSettings/Account/Pwd"))
            message.setValue("/AccountSettings/Account/Pwd", "");
        return true;
    }
    bool write(TXMLDoc&) override { return false; }
    bool exists() override { return _store && _store->exists(); }
    void remove() override {}
    bool isRowBacked() const override { return false; }

private:
    std::shared_ptr<TXMLStorage> _store;
};
}

void TSvrRuntimeUI::addValidationVerbs(Catalog& catalog)
{
    catalog.addFactory("AccountSettingsFactory",
                       [](const Route&) { return std::make_shared<AccountSettingsFactory>(); });
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::AccountSettingsFactory::create(XMLNoun& noun)
{
    auto* session = dynamic_cast<SessionNoun*>(&noun);
    const std::string userId = session ? session->getUserId() : std::string();
    if (userId.empty())
        return std::make_shared<AccountStore>(nullptr);
    return std::make_shared<AccountStore>(TRuntimeRoot::instance().getAccountMgr().findUserStore(userId));
}
