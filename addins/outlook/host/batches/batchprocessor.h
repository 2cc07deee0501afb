#pragma once
#include "client/tcliruntimeaddin.h"
#include "log/tloggerptr.h"

namespace wexmar {

// Collects the records of a walk over many items and sends them to the
// runtime as one request each time the list holds capacity entries and one
// more item is offered, and once more at Finish. A failed send keeps the
// list, which goes out again with the later entries. One thread, no lock.
template <class ListT>
class BatchProcessor
{
public:
    // Every user makes its batches of this size.
    static const int kCapacity = 500;

    // Without a client the add-in's one client is used; one given must
    // outlive the batch.
    BatchProcessor(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : _capacity(capacity), _logger(logger), _client(client)
    {
    }
    virtual ~BatchProcessor() = default;
    BatchProcessor(const BatchProcessor&) = delete;
    BatchProcessor& operator=(const BatchProcessor&) = delete;

    // Called before the caller appends one more item's entries (whatever the
    // answer): false only when a send was tried and failed.
    bool Add()
    {
        ++_count;
        if (static_cast<int>(_list.size()) < _capacity)
            return true;
        return sendAndEmpty();
    }
    // Sends what the list holds, also nothing.
    bool Finish() { return sendAndEmpty(); }

    ListT& list() { return _list; }
    // Items offered since the batch was made; never reset.
    int count() const { return _count; }

protected:
    virtual bool Send() = 0;

    TCliRuntimeAddin& client() { return _client ? *_client : TCliRuntimeAddin::getInstance(); }
    // The send's success; its failure is logged with the message.
    bool checked(bool sent, const char* failure)
    {
        if (!sent)
            LOG4CXX_ERROR(_logger, failure);
        return sent;
    }

private:
    bool sendAndEmpty()
    {
        if (!Send())
            return false;
        _list.clear();
        return true;
    }

    const int _capacity;
    TLoggerPtr _logger;
    TCliRuntimeAddin* _client;
    ListT _list;
    int _count = 0;
};

}
