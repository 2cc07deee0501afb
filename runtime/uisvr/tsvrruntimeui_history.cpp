#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addHistoryVerbs(Catalog&)
{
}
