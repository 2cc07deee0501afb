#pragma once
// The transactions that the web-service pending actions drive; included by
// tclizorbelserver_transactions.h. Each holds its own copy of its marker and
// clears it once the service has accepted the work.
#include "base/ttimestamp.h"
#include "xml/taccessrequest.h"
#include "xml/tcontact.h"

// A transaction on behalf of a stored pending action.
class TCliZorbelServer::MarkerTransaction : public TCliZorbelServer::Transaction
{
public:
    MarkerTransaction(std::shared_ptr<TPendingAction> marker, std::unique_ptr<TCommandMsgBase> message);
    TPendingAction& marker() const { return *_marker; }

protected:
    std::shared_ptr<TPendingAction> cloneMarker() const;
    // The user's own ZorbelID.
    std::string ownZorbelId() const;

private:
    std::shared_ptr<TPendingAction> _marker;
};

class TCliZorbelServer::SendInviteTrans : public TCliZorbelServer::MarkerTransaction
{
public:
    SendInviteTrans(std::shared_ptr<TPendingAction> marker, const std::string& ownEmail,
                    const std::string& ownZorbelId, const TContact& contact,
                    const TAccessRequest& request);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;
    void onFailure(TCommandMsgBase& reply) override;

private:
    std::string _ownEmail;
    std::string _ownZorbelId;
    TContact _contact;
    TAccessRequest _request;
};

// Uploads the space as it is when the client gets to it.
class TCliZorbelServer::SpaceUpdate : public TCliZorbelServer::MarkerTransaction
{
public:
    explicit SpaceUpdate(std::shared_ptr<TPendingAction> marker);
    std::unique_ptr<TCommandMsgBase> buildRequest() override;
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    void updateSpace(TCommandMsgBase& reply);
};

// Uploads the changes of an observed table since the service last accepted them.
class TCliZorbelServer::PushUpdate : public TCliZorbelServer::MarkerTransaction
{
public:
    using DocumentList = std::vector<std::shared_ptr<TXMLDoc>>;
    PushUpdate(std::shared_ptr<TPendingAction> marker, const std::string& tableName);

    // The changes since the last "Websvr" sync; stamps the read time.
    std::shared_ptr<DocumentList> getChanges();
    const TTimestamp& getReadTime() const { return _readTime; }
    const std::string& getTableName() const { return _tableName; }

private:
    std::string _tableName;
    TTimestamp _readTime;
};

class TCliZorbelServer::ConflictUpdate : public TCliZorbelServer::PushUpdate
{
public:
    class ChangeList;
    explicit ConflictUpdate(std::shared_ptr<TPendingAction> marker);
    std::unique_ptr<TCommandMsgBase> buildRequest() override;
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;
};
