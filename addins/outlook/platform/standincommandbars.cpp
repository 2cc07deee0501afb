/*
 * Builds one bar per id at construction, then finds it by one-based position or by id. The set of
 * bars does not change afterwards.
 */
#include "platform/standincommandbars.h"

namespace wexmar {

StandInCommandBars::StandInCommandBars(Clipboard& clipboard, const std::vector<int>& ids) : _ids(ids)
{
    for (int id : ids)
        _bars.push_back(std::make_shared<StandInCommandBar>(id, clipboard));
}

HResult StandInCommandBars::Count(int& count)
{
    count = static_cast<int>(_bars.size());
    return S_OK_RESULT;
}

HResult StandInCommandBars::Item(int index, std::shared_ptr<CommandBar>& bar)
{
    bar.reset();
    if (index < 1 || static_cast<size_t>(index) > _bars.size())
        return E_INVALIDARG_RESULT;
    bar = _bars[static_cast<size_t>(index - 1)];
    return S_OK_RESULT;
}

std::shared_ptr<StandInCommandBar> StandInCommandBars::bar(int id) const
{
    // _ids and _bars share their indexes, so the match in one picks the bar in the other. An id
    // given twice yields its first bar.
    for (size_t i = 0; i < _ids.size(); ++i)
        if (_ids[i] == id)
            return _bars[i];
    return nullptr;
}

}
