/*
 * Reads a contents table row by row into a map of items. Both public refresh methods share one
 * loop and differ in the function that turns a row into an item. A busy table is waited for and
 * asked again, another failure ends the refresh, and a bad row costs only its own item.
 */
#include "host/load/outlookdata.h"

#include "base/ttimings.h"

#include <algorithm>

namespace wexmar {

namespace {
const int32_t kRowsPerRead = 50;
}

HResult OutlookData::WaitForBusyTable(ContentsTable& table)
{
    LOG4CXX_INFO(_logger, "MAPI table busy; waiting one second...");
    // The setting is divided by 1000 to give milliseconds; one below 1000 would become 0, so at
    // least 1 is used.
    const int64_t ms = std::max<int64_t>(1, TTimings::get(TTimings::AddinTableBusyWait) / 1000);
    uint32_t status = 0;
    const HResult result = table.WaitForCompletion(static_cast<uint32_t>(ms), status);
    LOG4CXX_INFO(_logger, "MAPI wait completed with result " << result << " and status " << status);
    return result;
}

template <class Map, class Read>
HResult OutlookData::RefreshAll(Map* map, ContentsTable& table, Read read)
{
    HResult result = MapClear(map);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "MapClear failed");
        return result;
    }
    // Starts at the first row, wherever the table's position was left.
    table.SeekRow(0);
    std::vector<ContentsTable::Row> rows;
    for (;;) {
        result = table.QueryRows(kRowsPerRead, rows);
        // Has to be tested before the general check, because the busy code is negative too.
        if (result == MAPI_E_BUSY_RESULT) {
            WaitForBusyTable(table);
            continue;
        }
        if (result < 0) {
            LOG4CXX_ERROR(_logger, "mapiTable->QueryRows failed");
            return result;
        }
        // Only an empty read marks the end, not a short one: 120 rows may come as 50, 50, 20 and
        // then none.
        if (rows.empty())
            return S_OK_RESULT;
        LOG4CXX_INFO(_logger, "Processing " << rows.size() << " entries.");
        for (const ContentsTable::Row& row : rows) {
            auto item = read(row);
            if (!item) {
                LOG4CXX_WARN(_logger, "Error processing item; the data for this item is missing or bad.");
                continue;
            }
            // If two rows carry the same key, the later one replaces the earlier.
            const std::string key = item->GetInstanceKey();
            (*map)[key] = std::move(item);
        }
    }
}

HResult OutlookData::CalendarRefreshAll(AppointmentMap* map, ContentsTable& table, std::shared_ptr<MailFolder> folder)
{
    return RefreshAll(map, table, [&](const ContentsTable::Row& row) {
        auto item = std::make_unique<MAPIAppointment>(_logger, _tags, _clock);
        // A negative result becomes a null item, which the loop logs and skips.
        if (item->FromRow(row, folder, _nameSpace) < 0)
            item.reset();
        return item;
    });
}

HResult OutlookData::ContactsRefreshAll(ContactMap* map, ContentsTable& table)
{
    return RefreshAll(map, table, [&](const ContentsTable::Row& row) {
        auto item = std::make_unique<MAPIContact>(_logger, _tags);
        if (item->FromRow(row) < 0)
            item.reset();
        return item;
    });
}

}
