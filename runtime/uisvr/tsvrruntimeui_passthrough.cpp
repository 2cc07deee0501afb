#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addPassThroughVerbs(Catalog&)
{
}
