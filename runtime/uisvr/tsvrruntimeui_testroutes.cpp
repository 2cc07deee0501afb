#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addTestVerbs(Catalog&)
{
}
