/*
 * Stream operators that forward to the store's virtual read and write; the forms taking a shared
 * pointer leave the store and its document untouched when the pointer is null.
 */
#include "xml/txmlstorage.h"

#include "xml/txmldoc.h"

TXMLStorage& operator<<(TXMLStorage& store, TXMLDoc& message)
{
    store.write(message);
    return store;
}

TXMLStorage& operator>>(TXMLStorage& store, TXMLDoc& message)
{
    store.read(message);
    return store;
}

TXMLStorage& operator<<(TXMLStorage& store, const std::shared_ptr<TXMLDoc>& message)
{
    if (message)
        store.write(*message);
    return store;
}

TXMLStorage& operator>>(TXMLStorage& store, const std::shared_ptr<TXMLDoc>& message)
{
    if (message)
        store.read(*message);
    return store;
}
