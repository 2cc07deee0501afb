#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addChangePollingVerbs(Catalog&)
{
}
